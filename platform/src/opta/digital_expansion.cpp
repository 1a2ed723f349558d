/*
 * Keeps the module's outputs and inputs as bit images in the controller's slot, one bit per pin.
 * Writes change the output image and send it whole, so several pins can be set with update false
 * and sent together by updateDigitalOutputs().
 */
#include <OptaBlue.h>

#include "platform/host/expansion.h"

namespace Opta {

// As the module's library: HIGH switches the output on, any other level switches it off.
void DigitalExpansion::digitalWrite(int pin, PinStatus st, bool update) {
  if (pin < 0 || pin >= OPTA_DIGITAL_OUT_NUM || !*this) return;
  Controller::Slot* s = ctrl->slot(*this);
  // Pin 2 gives 0x04: with outputs at 0x05, LOW leaves 0x01 and the other pins keep their state.
  const uint8_t bit = static_cast<uint8_t>(1u << pin);
  s->outputs =
      st == HIGH ? static_cast<uint8_t>(s->outputs | bit) : static_cast<uint8_t>(s->outputs & ~bit);
  if (update) updateDigitalOutputs();
}

void DigitalExpansion::updateDigitalOutputs() {
  if (!*this) return;
  host::expansionAt(index)->writeOutputs(ctrl->slot(*this)->outputs);
}

void DigitalExpansion::updateDigitalInputs() {
  if (!*this) return;
  uint16_t levels = 0;
  // A failed read keeps the previous levels, which digitalRead() then reports.
  if (host::expansionAt(index)->readInputs(&levels)) ctrl->slot(*this)->inputs = levels;
}

PinStatus DigitalExpansion::digitalRead(int pin, bool update) {
  if (update) updateDigitalInputs();
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || pin < 0 || pin >= OPTA_DIGITAL_IN_NUM) return LOW;
  return (s->inputs >> pin) & 1u ? HIGH : LOW;
}

int DigitalExpansion::analogRead(int pin, bool update) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || pin < 0 || pin >= OPTA_DIGITAL_IN_NUM) return 0;
  if (update && *this) {
    uint16_t raw = 0;
    if (host::expansionAt(index)->readAnalogInput(pin, &raw)) s->analogIn[pin] = raw;
  }
  return s->analogIn[pin];
}

}  // namespace Opta
