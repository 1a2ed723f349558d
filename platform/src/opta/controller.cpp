#include <Arduino.h>
#include <OptaBlue.h>
#include <Wire.h>

#include "platform/host/expansion.h"

namespace host {
namespace {

struct Chain {
  ExpansionModule* modules[kExpansionPositions] = {};
  uint32_t begins = 0;
  uint32_t updates = 0;
  uint32_t epoch = 1;  // raised by expansionsMayChange(); a slot's remembered presence is of one
};

// Constant-initialized (no guard on every call, ready before any constructor runs).
Chain theChain;

Chain& chain() {
  return theChain;
}

}  // namespace

void expansionAttach(int position, ExpansionModule* module) {
  if (position >= 0 && position < kExpansionPositions) chain().modules[position] = module;
  expansionsMayChange();
}

void expansionsMayChange() {
  ++chain().epoch;
}

ExpansionModule* expansionAt(int position) {
  return position >= 0 && position < kExpansionPositions ? chain().modules[position] : nullptr;
}

uint32_t expansionBeginCount() {
  return chain().begins;
}
uint32_t expansionUpdateCount() {
  return chain().updates;
}

struct ControllerRecords {
  static Controller::Slot* slot(const Opta::Expansion& e) { return OptaController.slot(e); }
};

uint8_t channelFunction(const Opta::Expansion& module, uint8_t ch) {
  auto* s = ControllerRecords::slot(module);
  return s && ch < OA_AN_CHANNELS_NUM && module.getType() == EXPANSION_OPTA_ANALOG
             ? s->function[ch]
             : static_cast<uint8_t>(OA_FN_HIGH_IMPEDANCE);
}

uint8_t outputImage(const Opta::Expansion& module) {
  auto* s = ControllerRecords::slot(module);
  return s ? s->outputs : 0;
}

}  // namespace host

namespace {
// Newly inserted modules are looked for at most this often.
const uint32_t kHotPlugPeriodMs = 1000;
}  // namespace

Controller OptaController;

Controller::Controller() : num_(0), lastHotPlugMs_(0) {
  for (int i = 0; i < OPTA_CONTROLLER_MAX_EXPANSION_NUM; ++i) clearSlot(i);
  dummy_.ctrl = this;
}

void Controller::clearSlot(int i) {
  Slot& s = slots_[i];
  s.exp = Opta::Expansion();
  s.presentEpoch = 0;
  s.present = false;
  for (int c = 0; c < OA_AN_CHANNELS_NUM; ++c) {
    s.function[c] = OA_FN_HIGH_IMPEDANCE;
    s.adc[c] = 0;
    s.dac[c] = 0;
  }
  for (int c = 0; c < OA_PWM_CHANNELS_NUM; ++c) s.pwmPeriod[c] = s.pwmPulse[c] = 0;
  s.outputs = 0;
  s.inputs = 0;
  for (int c = 0; c < OPTA_DIGITAL_IN_NUM; ++c) s.analogIn[c] = 0;
}

void Controller::discover(int position) {
  host::ExpansionModule* m = host::expansionAt(position);
  if (!m || !m->answers()) return;
  const int code = m->typeCode();
  if (code == EXPANSION_NOT_VALID) return;
  Slot& s = slots_[position];
  s.exp.ctrl = this;
  s.exp.index = static_cast<uint8_t>(position);
  s.exp.i2c_address = static_cast<uint8_t>(host::kExpansionFirstAddress + position);
  s.exp.type = static_cast<uint8_t>(code);
  s.presentEpoch = 0;
  ++num_;
}

void Controller::begin() {
  ++host::chain().begins;
  Wire.begin();
  Wire.setClock(400000);
  num_ = 0;
  for (int i = 0; i < OPTA_CONTROLLER_MAX_EXPANSION_NUM; ++i) {
    // Handles copied earlier match again if the same type is found at this position, but they then
    // see the cleared state.
    clearSlot(i);
    // The reset message puts every module back to its power-up state before addressing.
    host::ExpansionModule* m = host::expansionAt(i);
    if (m && m->answers()) m->reset();
    discover(i);
  }
  lastHotPlugMs_ = millis();
}

void Controller::update() {
  ++host::chain().updates;
  const uint32_t now = millis();
  // The unsigned difference stays right when millis() wraps: from 0xFFFFFF00 to 0x000002F0 it is
  // 1008 ms, so the search runs.
  if (static_cast<uint32_t>(now - lastHotPlugMs_) < kHotPlugPeriodMs) return;
  lastHotPlugMs_ = now;
  // Removal goes unnoticed here; a module that stops answering fails its presence test.
  for (int i = 0; i < OPTA_CONTROLLER_MAX_EXPANSION_NUM; ++i) {
    if (slots_[i].exp.type == EXPANSION_NOT_VALID) discover(i);
  }
}

Opta::Expansion& Controller::getExpansion(int device) {
  if (device < 0 || device >= OPTA_CONTROLLER_MAX_EXPANSION_NUM ||
      slots_[device].exp.type == EXPANSION_NOT_VALID) {
    // Failed lookups share one dummy, rebuilt here so that nothing written through an earlier
    // reference remains.
    dummy_ = Opta::Expansion();
    dummy_.ctrl = this;
    return dummy_;
  }
  return slots_[device].exp;
}

uint8_t Controller::getExpansionType(uint8_t device) {
  if (device >= OPTA_CONTROLLER_MAX_EXPANSION_NUM) return EXPANSION_NOT_VALID;
  return slots_[device].exp.type;
}

uint8_t Controller::getExpansionI2Caddress(uint8_t device) {
  if (device >= OPTA_CONTROLLER_MAX_EXPANSION_NUM ||
      slots_[device].exp.type == EXPANSION_NOT_VALID) {
    return 0x09;
  }
  return slots_[device].exp.i2c_address;
}

// Only the records are compared; the module itself is not asked. Stored values can therefore still
// be read after a module stops answering.
Controller::Slot* Controller::slot(const Opta::Expansion& e) {
  if (e.ctrl != this || e.index >= OPTA_CONTROLLER_MAX_EXPANSION_NUM) return nullptr;
  Slot& s = slots_[e.index];
  if (s.exp.type != e.type || s.exp.i2c_address != e.i2c_address) return nullptr;
  return &s;
}

namespace Opta {

namespace {

// Asks the module, and remembers its answer for the chain's epoch. Only when the chain may have
// changed; kept out of line so that a remembered answer costs a few comparisons.
__attribute__((noinline)) bool askPresence(bool* present, uint32_t* presentEpoch, int position,
                                           uint8_t type, uint32_t epoch) {
  host::ExpansionModule* m = host::expansionAt(position);
  *present = m && m->answers() && m->typeCode() == type;
  *presentEpoch = epoch;
  return *present;
}

}  // namespace

bool Expansion::bound() const {
  // The slot is read directly (what Controller::slot checks, in one pass): this runs for every
  // presence test, dozens a scan.
  if (!ctrl || index >= OPTA_CONTROLLER_MAX_EXPANSION_NUM) return false;
  Controller::Slot& s = ctrl->slots_[index];
  if (type == EXPANSION_NOT_VALID || i2c_address == 0 || s.exp.type != type ||
      s.exp.i2c_address != i2c_address) {
    return false;
  }
  const uint32_t epoch = host::chain().epoch;
  if (s.presentEpoch == epoch) return s.present;
  return askPresence(&s.present, &s.presentEpoch, index, type, epoch);
}

Expansion::operator bool() {
  return bound();  // which refuses an invalid type first
}

}  // namespace Opta
