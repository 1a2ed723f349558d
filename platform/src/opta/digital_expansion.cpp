#include <OptaBlue.h>

#include "platform/host/expansion.h"

namespace {
const unsigned kDigitalTypes = (1u << EXPANSION_DIGITAL_INVALID) |
                               (1u << EXPANSION_OPTA_DIGITAL_MEC) |
                               (1u << EXPANSION_OPTA_DIGITAL_STS);
bool isDigitalType(int t) {
  return t == EXPANSION_DIGITAL_INVALID || t == EXPANSION_OPTA_DIGITAL_MEC ||
         t == EXPANSION_OPTA_DIGITAL_STS;
}
}  // namespace

namespace Opta {

DigitalExpansion::DigitalExpansion(Expansion& other) {
  copyIfType(other, kDigitalTypes);
}
DigitalExpansion::operator bool() const {
  return isDigitalType(type) && bound();
}

DigitalStSolidExpansion::DigitalStSolidExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_STS);
}
DigitalStSolidExpansion::operator bool() const {
  return type == EXPANSION_OPTA_DIGITAL_STS && bound();
}

DigitalMechExpansion::DigitalMechExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_MEC);
}
DigitalMechExpansion::operator bool() const {
  return type == EXPANSION_OPTA_DIGITAL_MEC && bound();
}

void DigitalExpansion::digitalWrite(uint8_t pin, uint8_t st, bool update) {
  if (pin >= OPTA_DIGITAL_OUT_NUM || !*this) return;
  Controller::Slot* s = ctrl->slot(*this);
  const uint8_t bit = static_cast<uint8_t>(1u << pin);
  s->outputs =
      st ? static_cast<uint8_t>(s->outputs | bit) : static_cast<uint8_t>(s->outputs & ~bit);
  if (update) updateDigitalOutputs();
}

void DigitalExpansion::updateDigitalOutputs() {
  if (!*this) return;
  host::expansionAt(index)->writeOutputs(ctrl->slot(*this)->outputs);
}

void DigitalExpansion::updateDigitalInputs() {
  if (!*this) return;
  uint16_t levels = 0;
  if (host::expansionAt(index)->readInputs(&levels)) ctrl->slot(*this)->inputs = levels;
}

uint8_t DigitalExpansion::digitalRead(uint8_t pin, bool update) {
  if (update) updateDigitalInputs();
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || pin >= OPTA_DIGITAL_IN_NUM) return 0;
  return (s->inputs >> pin) & 1u;
}

int DigitalExpansion::analogRead(uint8_t pin, bool update) {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  if (!s || pin >= OPTA_DIGITAL_IN_NUM) return 0;
  if (update && *this) {
    uint16_t raw = 0;
    if (host::expansionAt(index)->readAnalogInput(pin, &raw)) s->analogIn[pin] = raw;
  }
  return s->analogIn[pin];
}

uint8_t DigitalExpansion::getOutputs() {
  Controller::Slot* s = ctrl ? ctrl->slot(*this) : nullptr;
  return s ? s->outputs : 0;
}

}  // namespace Opta
