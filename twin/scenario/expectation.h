// What a scenario states must happen: a report value or a plant value, a condition on it, and
// the moment or the window of controller time in which it must hold.
//   - at: 10min
//     expect: {value: Pressure1_STATE, within: [15, 25]}
//   - from: 6min
//     to: 20min
//     expect: {plant: fluid_c, station: 1, max: 50}
//   - at: 1s
//     expect: {value: Pressure1_STATE, settles: [17, 23], by: 5min}
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "contract/firmware_contract.h"

namespace twin {

struct Expectation {
  enum class Condition { Within, Min, Max, Equals, Settles };
  bool plant = false;  // a plant value; otherwise a report key read through the contract
  std::string key;     // report key, or plant value name
  int station = -1;    // plant: station index 0..3
  int bar = -1;        // plant: print bar index 0..3
  Condition condition = Condition::Within;
  double lo = 0, hi = 0;  // the band (min: hi unused; max: lo unused)
  nlohmann::json equals;
  uint64_t byMs = 0;  // settles: in the band from this time on
  bool window = false;
  uint64_t fromMs = 0;  // at, or from
  uint64_t toMs = 0;    // window end
  bool toSet = false;   // to given (or settled from the scenario)
  int line = 0;
  std::string text;  // how the summary names it

  // Same thing measured (settles windows end at the next expectation on the same value).
  bool sameSubject(const Expectation& o) const {
    return plant == o.plant && key == o.key && station == o.station && bar == o.bar;
  }
};

// Checks and converts the `expect` mapping; false with a message.
bool parseExpectation(const nlohmann::json& j, Expectation* out, std::string* error);

// The measured value now: a report key as {"GET":key} would give it (no line is sent), or a
// plant value; null when there is none.
nlohmann::json measure(const Expectation& e, const QeloFirmwareContract* fw);

// The outcome of one expectation, built from the samples it sees.
class ExpectationCheck {
 public:
  explicit ExpectationCheck(const Expectation& e) : e_(&e) {}
  void sample(uint64_t tMs, const nlohmann::json& value);
  // Ends the check; the verdict and its account are final from here.
  void finish();
  bool passed() const { return passed_; }
  bool finished() const { return finished_; }
  // "PASS"/"FAIL" line body: the time, the measured value and the bound.
  std::string account() const;
  const Expectation& expectation() const { return *e_; }

 private:
  bool holds(const nlohmann::json& v) const;
  std::string bound() const;

  const Expectation* e_;
  bool sampled_ = false;
  bool passed_ = true;
  bool finished_ = false;
  uint64_t failMs_ = 0;
  nlohmann::json failValue_;
  uint64_t lastMs_ = 0;
  nlohmann::json lastValue_;
  // Windows of min/max/within: the extreme seen, for the account of a pass.
  bool haveExtreme_ = false;
  uint64_t extremeMs_ = 0;
  double extreme_ = 0;
  // Settles: first sample in the band after the last one outside it.
  bool inBand_ = false;
  uint64_t enteredMs_ = 0;
};

// Controller seconds, as the summary writes them.
std::string seconds(uint64_t ms);

}  // namespace twin
