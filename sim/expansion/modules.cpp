/*
 * Models the analog and digital modules as small sets of registers with two sides. The bus side
 * (configure, read and write calls) fails while the module is not answering, and otherwise counts
 * the message before checking its arguments. The bench side sets inputs and inspects outputs
 * directly, whatever the answering flag says and without counting. Inputs are held as converter
 * counts, so volts are converted when set, not when read.
 */
#include "sim/expansion/modules.h"

#include <OptaBlue.h>

#include <cmath>

namespace sim {
namespace {

bool inRange(int v, int n) {
  return v >= 0 && v < n;
}

uint16_t scaled(double volts, double fullScale, uint16_t max) {
  // Written as a negated comparison so that NaN gives 0 as well as zero and negative volts.
  if (!(volts > 0.0)) return 0;
  double code = std::round(volts / fullScale * max);
  // Clamped before the cast, because converting a double beyond the 16-bit range is undefined.
  return code >= max ? max : static_cast<uint16_t>(code);
}

// Input divider and reference of the digital module's analog reading.
const double kDigitalVoltsPerCount = 3.3 / 16383.0 / 0.1162;

}  // namespace

namespace {
// A switch input's count at 24 V: every switch input is set on every clock move.
const uint16_t kHighCount = DigitalModule::countForVolts(24.0);
}  // namespace

// ---------------------------------------------------------------- analog

AnalogModule::AnalogModule() {
  // reset() leaves the inputs alone, as they stand for outside signals, so they get their starting
  // value here.
  for (auto& v : input_) v = 0;
  reset();
  counters_.resets = 0;  // power-up is no reset message
}

int AnalogModule::typeCode() const {
  return EXPANSION_OPTA_ANALOG;
}

void AnalogModule::reset() {
  ++counters_.resets;
  for (int c = 0; c < kChannels; ++c) {
    function_[c] = OA_FN_HIGH_IMPEDANCE;
    dac_[c] = 0;
  }
  for (int p = 0; p < kPwmOutputs; ++p) period_[p] = pulse_[p] = 0;
}

bool AnalogModule::configureChannel(uint8_t ch, uint8_t function) {
  if (!answering_) return false;
  // Counted before the range check, so a refused channel or function still shows up as a message.
  ++counters_.configure;
  if (!inRange(ch, kChannels) || function > OA_FN_CURRENT_DAC) return false;
  function_[ch] = function;
  // Configuring a channel clears its output code, even when the function stays the same.
  dac_[ch] = 0;
  return true;
}

bool AnalogModule::readAdc(uint8_t ch, uint16_t* code) {
  if (!answering_) return false;
  ++counters_.read;
  if (!inRange(ch, kChannels)) return false;
  // A channel in another function reads as 0, and the call still succeeds.
  const bool adc = function_[ch] == OA_FN_VOLTAGE_ADC || function_[ch] == OA_FN_CURRENT_ADC;
  *code = adc ? input_[ch] : 0;
  return true;
}

bool AnalogModule::writeDac(uint8_t ch, uint16_t code) {
  if (!answering_) return false;
  ++counters_.voltage;
  if (!inRange(ch, kChannels)) return false;
  // A write to a channel that is not an output is acknowledged but dropped, so its code stays as
  // it was.
  if (function_[ch] != OA_FN_VOLTAGE_DAC && function_[ch] != OA_FN_CURRENT_DAC) return true;
  dac_[ch] = code > kDacMax ? kDacMax : code;
  return true;
}

bool AnalogModule::writePwm(uint8_t ch, uint32_t periodUs, uint32_t pulseUs) {
  if (!answering_) return false;
  ++counters_.pwm;
  // PWM channels are numbered from OA_FIRST_PWM_CH; a lower channel gives a negative index, which
  // the range check refuses.
  const int k = ch - OA_FIRST_PWM_CH;
  if (!inRange(k, kPwmOutputs)) return false;
  period_[k] = periodUs;
  // A zero period clears the pulse too. A pulse longer than its period is stored as given, so
  // pwmDuty can exceed 1.
  pulse_[k] = periodUs == 0 ? 0 : pulseUs;
  return true;
}

void AnalogModule::setInputVolts(int ch, double volts) {
  if (inRange(ch, kChannels)) input_[ch] = scaled(volts, kAdcFullScaleV, kAdcMax);
}
void AnalogModule::setInputCode(int ch, uint16_t code) {
  if (inRange(ch, kChannels)) input_[ch] = code;
}
uint16_t AnalogModule::inputCode(int ch) const {
  return inRange(ch, kChannels) ? input_[ch] : 0;
}

uint8_t AnalogModule::channelFunction(int ch) const {
  return inRange(ch, kChannels) ? function_[ch] : static_cast<uint8_t>(OA_FN_HIGH_IMPEDANCE);
}
uint16_t AnalogModule::dacCode(int ch) const {
  return inRange(ch, kChannels) ? dac_[ch] : 0;
}
double AnalogModule::dacVolts(int ch) const {
  return dacCode(ch) * kDacFullScaleV / kDacMax;
}
uint32_t AnalogModule::pwmPeriodUs(int output) const {
  return inRange(output, kPwmOutputs) ? period_[output] : 0;
}
uint32_t AnalogModule::pwmPulseUs(int output) const {
  return inRange(output, kPwmOutputs) ? pulse_[output] : 0;
}
double AnalogModule::pwmDuty(int output) const {
  const uint32_t period = pwmPeriodUs(output);
  // A stopped output has period 0 and reports duty 0 instead of dividing by zero; a 500 us pulse
  // in 1000 us gives 0.5.
  return period ? static_cast<double>(pwmPulseUs(output)) / period : 0.0;
}

// ---------------------------------------------------------------- digital

DigitalModule::DigitalModule() {
  for (auto& v : input_) v = 0;
  reset();
  counters_.resets = 0;  // power-up is no reset message
}

int DigitalModule::typeCode() const {
  return EXPANSION_OPTA_DIGITAL_STS;
}

void DigitalModule::reset() {
  ++counters_.resets;
  outputs_ = 0;
}

bool DigitalModule::writeOutputs(uint8_t image) {
  if (!answering_) return false;
  ++counters_.outputImage;
  outputs_ = image;
  return true;
}

bool DigitalModule::readInputs(uint16_t* levels) {
  if (!answering_) return false;
  ++counters_.inputFetch;
  uint16_t bits = 0;
  for (int p = 0; p < kInputs; ++p) {
    // Bit p is input p: with inputs 0 and 3 high the result is 1 + 8 = 9.
    if (inputLevel(p)) bits = static_cast<uint16_t>(bits | (1u << p));
  }
  *levels = bits;
  return true;
}

bool DigitalModule::readAnalogInput(uint8_t pin, uint16_t* raw) {
  if (!answering_) return false;
  ++counters_.read;
  if (!inRange(pin, kInputs)) return false;
  *raw = input_[pin];
  return true;
}

uint16_t DigitalModule::countForVolts(double volts) {
  if (!(volts > 0.0)) return 0;
  // One count is about 1.733 mV at the input, so 24 V comes to 13845 before the limit is applied.
  double count = std::round(volts / kDigitalVoltsPerCount);
  return count >= kAnalogMax ? kAnalogMax : static_cast<uint16_t>(count);
}

void DigitalModule::setInputVolts(int pin, double volts) {
  if (inRange(pin, kInputs)) input_[pin] = countForVolts(volts);
}
void DigitalModule::setInputCount(int pin, uint16_t count) {
  if (inRange(pin, kInputs)) input_[pin] = count > kAnalogMax ? kAnalogMax : count;
}
void DigitalModule::setInputLevel(int pin, bool high) {
  if (inRange(pin, kInputs)) input_[pin] = high ? kHighCount : 0;
}
uint16_t DigitalModule::inputCount(int pin) const {
  return inRange(pin, kInputs) ? input_[pin] : 0;
}
bool DigitalModule::inputLevel(int pin) const {
  // The level is derived from the stored count, so volts, counts and switch levels set by the
  // bench all go through the same threshold.
  return inputCount(pin) >= kHighThreshold;
}
bool DigitalModule::output(int pin) const {
  return inRange(pin, kOutputs) && ((outputs_ >> pin) & 1u);
}

}  // namespace sim
