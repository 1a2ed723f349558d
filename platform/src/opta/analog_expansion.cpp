/*
 * Runs the analog module's channels against two parties: the module at its chain position, which
 * does the work, and the controller's slot, which remembers functions, codes and PWM settings.
 * Methods that reach the module test *this first, which also ensures that ctrl->slot(*this) is not
 * null. Reads without an update are answered from the slot alone.
 */
#include <OptaBlue.h>

#include "platform/host/expansion.h"

namespace {
// Voltage DAC full scale.
const float kDacMaxVolts = 11.0f;
const float kAdcMaxVolts = 10.0f;

bool isPwm(uint8_t ch) {
  return ch >= OA_FIRST_PWM_CH && ch <= OA_LAST_PWM_CH;
}
}  // namespace

namespace Opta {

void AnalogExpansion::beginChannelAsAdc(uint8_t ch, OaAdcType_t adcType, bool pull_down,
                                        bool rejection, bool diagnostic, uint8_t ma) {
  (void)pull_down, (void)rejection, (void)diagnostic, (void)ma;
  if (ch >= OA_AN_CHANNELS_NUM || !*this) return;
  const OaChannelFunction fn = adcType == OA_CURRENT_ADC ? OA_FN_CURRENT_ADC : OA_FN_VOLTAGE_ADC;
  // The slot changes only once the module has accepted the function, so a refused request leaves
  // the earlier record standing.
  if (host::expansionAt(index)->configureChannel(ch, fn)) ctrl->slot(*this)->function[ch] = fn;
}

void AnalogExpansion::beginChannelAsDac(uint8_t ch, OaDacType_t dacType, bool limit_current,
                                        bool enable_slew, OaDacSlewRate_t sr) {
  (void)limit_current, (void)enable_slew, (void)sr;
  if (ch >= OA_AN_CHANNELS_NUM || !*this) return;
  const OaChannelFunction fn = dacType == OA_CURRENT_DAC ? OA_FN_CURRENT_DAC : OA_FN_VOLTAGE_DAC;
  if (host::expansionAt(index)->configureChannel(ch, fn)) {
    Controller::Slot* s = ctrl->slot(*this);
    s->function[ch] = fn;
    // Reading the voltage back before the first write then gives 0 V, not a code left from earlier
    // use.
    s->dac[ch] = 0;
  }
}

// If the module is gone or the read fails, the last stored code is returned; 0 also answers a bad
// pin or a missing slot.
int AnalogExpansion::analogRead(int pin, bool update) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || pin < 0 || pin >= OA_AN_CHANNELS_NUM) return 0;
  if (update && *this) {
    uint16_t code = 0;
    if (host::expansionAt(index)->readAdc(pin, &code)) s->adc[pin] = code;
  }
  return s->adc[pin];
}

void AnalogExpansion::pinVoltage(uint8_t ch, float voltage, bool update) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || ch >= OA_AN_CHANNELS_NUM || !*this) return;
  if (s->function[ch] != OA_FN_VOLTAGE_DAC) return;
  // Out-of-range requests are held at the ends of the output range.
  if (!(voltage > 0.0f)) voltage = 0.0f;
  // NaN is already 0 here, because the negated test above catches it too.
  if (voltage > kDacMaxVolts) voltage = kDacMaxVolts;
  // The fraction is cut off: 5.5 V of 11 V gives half of OA_MAX_DAC_VALUE.
  s->dac[ch] = static_cast<uint16_t>(OA_MAX_DAC_VALUE * voltage / kDacMaxVolts);
  if (update) host::expansionAt(index)->writeDac(ch, s->dac[ch]);
}

float AnalogExpansion::pinVoltage(uint8_t ch, bool update) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || ch >= OA_AN_CHANNELS_NUM) return -1.0f;
  switch (s->function[ch]) {
    case OA_FN_VOLTAGE_ADC:
      if (update) analogRead(ch, true);
      return kAdcMaxVolts * s->adc[ch] / host::kAdcMaxCode;
    case OA_FN_VOLTAGE_DAC:
      // This is the voltage last requested, worked back from the stored code, not a measurement.
      return kDacMaxVolts * s->dac[ch] / OA_MAX_DAC_VALUE;
    default:
      return -1.0f;
  }
}

// The pulse must be shorter than the period: 999 of 1000 is accepted, while 1000 of 1000 is
// ignored and the running output stays.
void AnalogExpansion::setPwm(uint8_t ch, uint32_t period, uint32_t pulse) {
  if (!isPwm(ch) || !*this) return;
  if (period == 0)
    pulse = 0;  // stops the output
  else if (pulse >= period)
    return;
  Controller::Slot* s = ctrl->slot(*this);
  const int k = ch - OA_FIRST_PWM_CH;
  // An unchanged pair costs no module access. As the slot is updated only after a successful
  // write, a refused pair is sent again on the next call.
  if (s->pwmPeriod[k] == period && s->pwmPulse[k] == pulse) return;
  if (host::expansionAt(index)->writePwm(ch, period, pulse)) {
    s->pwmPeriod[k] = period;
    s->pwmPulse[k] = pulse;
  }
}

uint32_t AnalogExpansion::getPwmPeriod(uint8_t ch) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  return s && isPwm(ch) ? s->pwmPeriod[ch - OA_FIRST_PWM_CH] : 0;
}

uint32_t AnalogExpansion::getPwmPulse(uint8_t ch) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  return s && isPwm(ch) ? s->pwmPulse[ch - OA_FIRST_PWM_CH] : 0;
}

}  // namespace Opta
