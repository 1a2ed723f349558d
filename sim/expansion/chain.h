// The simulated expansion chain: which module sits at each position, and taking modules off the
// bus and back while the controller runs.
//
// Default chain: the cable plan's (config/QELO_WIRING.h), analog modules at positions 0 and 1,
// solid-state digital modules at 2 and 3, nothing at 4. Positions are independent: an empty
// position leaves the modules after it where they are.
//
//   sim::ExpansionChain& chain = sim::machine().chain();  // sim/machine/machine.h
//   chain.setLayout(sim::defaultExpansionLayout());        // before the controller starts
//   chain.analog(0)->setInputVolts(0, 4.2);
//   chain.digital(3)->output(3);  // station 3's bypass valve
//   chain.remove(1);              // analog module 1 drops off the bus
//   chain.restore(1);             // ... and is back, its state kept
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/host/expansion.h"
#include "sim/expansion/modules.h"

namespace sim {

enum class ExpansionKind { None, Analog, Digital };

using ExpansionLayout = std::array<ExpansionKind, host::kExpansionPositions>;

class ExpansionChain {
 public:
  ExpansionChain() = default;
  ExpansionChain(const ExpansionChain&) = delete;
  ExpansionChain& operator=(const ExpansionChain&) = delete;
  ~ExpansionChain();

  // Fits a fresh module of `kind` at `position` (None empties it), in power-up state.
  void setPosition(int position, ExpansionKind kind);
  void setLayout(const ExpansionLayout& layout);
  // Layout from text (parseExpansionLayout); on error changes nothing.
  bool setLayout(const std::string& text, std::string* error);
  ExpansionKind kind(int position) const;

  // The module at a position, or nullptr when it holds another kind or nothing.
  AnalogModule* analog(int position);
  DigitalModule* digital(int position);
  SimModule* module(int position);

  // Takes the module off the bus (it stops answering) or puts it back with the state it had.
  void remove(int position);
  void restore(int position);
  // A module sits at the position and answers.
  bool present(int position) const;

  ExpansionCounters counters(int position) const;
  // The counts of every fitted module summed (reset messages aside); a reading is of another
  // kind on an analog module (an ADC channel) than on a digital one (an analog input).
  struct CounterTotals {
    uint64_t configure = 0, analogReads = 0, digitalReads = 0, pwm = 0, voltage = 0,
             outputImage = 0, inputFetch = 0;
  };
  CounterTotals counterTotals() const;
  void clearCounters();

 private:
  std::array<std::unique_ptr<SimModule>, host::kExpansionPositions> modules_;
  std::array<ExpansionKind, host::kExpansionPositions> kinds_{};
};

ExpansionLayout defaultExpansionLayout();

// Layout from text: up to 5 comma-separated positions, each "analog" (or "a"), "digital"
// ("d") or "none" ("-", or empty); positions not named hold nothing. An empty text gives the
// default layout. False with a message on anything else.
bool parseExpansionLayout(const std::string& text, ExpansionLayout* out, std::string* error);

}  // namespace sim
