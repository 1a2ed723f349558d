// Scenario expectations: what they measure, and the verdict from the samples of their window.
#include "twin/scenario/expectation.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/machine/machine.h"
#include "twin/scenario/actions.h"
#include "twin/files/yaml_schema.h"

namespace twin {
namespace {

using nlohmann::json;

// Stores the message and returns false, so a parser can report and leave in one `return
// fail(...)`. `error` is written unconditionally and must not be null.
bool fail(const std::string& msg, std::string* error) {
  *error = msg;
  return false;
}

// Plant values by name, per station or per print bar (the names of the control endpoint's
// GET /state).
struct StationValue {
  const char* name;
  // The int is the zero-based station index. The relay entry needs it because relay state is asked
  // of the machine, not of the station.
  double (*get)(const sim::Station&, const sim::Machine&, int);
};

// Flags are given as 1.0 or 0.0 so that every condition can test them as numbers; a closed relay
// is expected with `equals: 1`.
const StationValue kStationValues[] = {
    {"pressure_pu",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().pressurePu; }},
    {"inlet_flow_ml_s",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().inletFlow; }},
    {"outlet_flow_ml_s",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().outletFlow; }},
    {"supply_ml",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().supplyMl; }},
    {"flush_ml",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().flushMl; }},
    {"waste_ml",
     [](const sim::Station& s, const sim::Machine&, int) { return s.fluid.state().wasteMl; }},
    {"fluid_c",
     [](const sim::Station& s, const sim::Machine&, int) { return s.thermal.state().fluidC; }},
    {"main_heater_c",
     [](const sim::Station& s, const sim::Machine&, int) { return s.thermal.state().mainC; }},
    {"aux_heater_c",
     [](const sim::Station& s, const sim::Machine&, int) { return s.thermal.state().auxC; }},
    {"main_heater_powered", [](const sim::Station& s, const sim::Machine&,
                               int) { return s.thermal.state().mainPowered ? 1.0 : 0.0; }},
    {"aux_heater_powered", [](const sim::Station& s, const sim::Machine&,
                              int) { return s.thermal.state().auxPowered ? 1.0 : 0.0; }},
    {"relay_closed", [](const sim::Station&, const sim::Machine& m,
                        int i) { return m.relayClosed(i) ? 1.0 : 0.0; }},
};

// The getter returns json rather than double so that a part that is not fitted can answer null,
// which fails any numeric condition instead of passing as 0.
struct BarValue {
  const char* name;
  // null when the bar has no such part fitted
  json (*get)(const sim::PrintBar&, const sim::Machine&, int);
};

const BarValue kBarValues[] = {
    {"lift", [](const sim::PrintBar& b, const sim::Machine&,
                int) { return json(static_cast<double>(b.liftPosition())); }},
    {"tray", [](const sim::PrintBar& b, const sim::Machine&,
                int) { return json(static_cast<double>(b.trayPosition())); }},
    {"switches.up", [](const sim::PrintBar& b, const sim::Machine&,
                       int) { return json(b.switches().up ? 1.0 : 0.0); }},
    {"switches.wipe", [](const sim::PrintBar& b, const sim::Machine&,
                         int) { return json(b.switches().wipe ? 1.0 : 0.0); }},
    {"switches.down", [](const sim::PrintBar& b, const sim::Machine&,
                         int) { return json(b.switches().down ? 1.0 : 0.0); }},
    {"switches.home", [](const sim::PrintBar& b, const sim::Machine&,
                         int) { return json(b.switches().home ? 1.0 : 0.0); }},
    {"switches.limit", [](const sim::PrintBar& b, const sim::Machine&,
                          int) { return json(b.switches().limit ? 1.0 : 0.0); }},
    // The rod of the bar's actuator: 0 retracted, 1 extended.
    {"actuator_rod",
     [](const sim::PrintBar&, const sim::Machine& m, int bar) {
       // Bars are counted from 0 here but the actuator lookup is asked with 1 more: bar 0 reads
       // actuator(1).
       const sim::SmcDevice* a = m.actuator(bar + 1);
       return a ? json(a->rod()) : json();
     }},
};

// Taking the table by reference lets N be deduced, so one function lists both tables for the error
// messages, in table order.
template <typename T, size_t N>
std::string names(const T (&table)[N]) {
  std::string list;
  for (const T& v : table) list += std::string(list.empty() ? "" : ", ") + v.name;
  return list;
}

// Infinity and NaN count as json numbers but make useless bounds: no comparison with NaN holds.
// `*out` is written only on success.
bool number(const json& j, const char* what, double* out, std::string* error) {
  if (!j.is_number() || !std::isfinite(j.get<double>())) {
    return fail(std::string("'") + what + "' takes a number", error);
  }
  *out = j.get<double>();
  return true;
}

// The size test must come first, since j[0] and j[1] are read after it. A message from number() is
// replaced by the band's own. Equal ends are allowed, so [5, 5] accepts exactly 5; on failure `lo`
// and `hi` may already be written.
bool band(const json& j, const char* what, double* lo, double* hi, std::string* error) {
  if (!j.is_array() || j.size() != 2 || !number(j[0], what, lo, error) ||
      !number(j[1], what, hi, error) || *lo > *hi) {
    return fail(std::string("'") + what + "' takes [low, high] with low <= high", error);
  }
  return true;
}

// Six significant digits are for reading only: 100.00001 prints as 100, so a value just past its
// bound can look equal to it in a report.
std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string valueText(const json& v) {
  if (v.is_number()) return numberText(v.get<double>());
  if (v.is_null()) return "no value";
  return v.dump();
}

}  // namespace

std::string seconds(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", ms / 1000.0);
  return buf;
}

// Builds the result in a local and copies it at the end, so a failed parse leaves `*out` as it
// was. Success replaces all of `*out`, and line, window, fromMs and toMs, which account() prints,
// are not filled in here: set them after this call.
bool parseExpectation(const json& j, Expectation* out, std::string* error) {
  if (!j.is_object()) return fail("'expect' takes a mapping", error);
  Expectation e;
  const bool value = j.contains("value"), plant = j.contains("plant");
  // Equal flags mean both keys or neither, and both cases are refused.
  if (value == plant) return fail("'expect' names either a 'value' or a 'plant' value", error);
  const json& subject = j[value ? "value" : "plant"];
  if (!subject.is_string() || subject.get<std::string>().empty()) {
    return fail(std::string("'") + (value ? "value" : "plant") + "' takes a name", error);
  }
  e.plant = plant;
  e.key = subject.get<std::string>();
  // Conditions are counted while keys are checked, so `within` together with `min` gives 2 and is
  // refused below, rather than the first branch silently winning. `station` and `bar` are known
  // keys only beside `plant`.
  int conditions = 0;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    if (k == "within" || k == "min" || k == "max" || k == "equals" || k == "settles") {
      ++conditions;
    } else if (k != "value" && k != "plant" && k != "by" &&
               !(plant && (k == "station" || k == "bar"))) {
      return fail("unknown key '" + k + "' in 'expect'" +
                      yaml::didYouMean(k, {"within", "min", "max", "equals", "settles", "value",
                                           "plant", "by", "station", "bar"}),
                  error);
    }
  }
  if (conditions != 1) {
    return fail("'expect' takes one condition: within, min, max, equals or settles", error);
  }
  if (j.contains("within")) {
    e.condition = Expectation::Condition::Within;
    if (!band(j["within"], "within", &e.lo, &e.hi, error)) return false;
  } else if (j.contains("min")) {
    e.condition = Expectation::Condition::Min;
    if (!number(j["min"], "min", &e.lo, error)) return false;
  } else if (j.contains("max")) {
    e.condition = Expectation::Condition::Max;
    if (!number(j["max"], "max", &e.hi, error)) return false;
  } else if (j.contains("equals")) {
    e.condition = Expectation::Condition::Equals;
    e.equals = j["equals"];
    // true and false are refused here, which is why plant flags are compared with 1 or 0.
    if (!e.equals.is_number() && !e.equals.is_string()) {
      return fail("'equals' takes a number or a text", error);
    }
  } else {
    e.condition = Expectation::Condition::Settles;
    if (!band(j["settles"], "settles", &e.lo, &e.hi, error)) return false;
    if (!j.contains("by"))
      return fail("'settles' needs 'by': when the value is in the band", error);
    // Stored in milliseconds, so "2s" becomes 2000; sample() compares it directly with the
    // sample's own time.
    if (!parseDuration(j["by"], &e.byMs, error)) return false;
  }
  if (j.contains("by") && e.condition != Expectation::Condition::Settles) {
    return fail("'by' goes with 'settles'", error);
  }
  if (plant) {
    const bool st = j.contains("station"), bar = j.contains("bar");
    if (st == bar) return fail("a plant value needs a 'station' or a 'bar' (1 to 4)", error);
    const json& n = j[st ? "station" : "bar"];
    // The integer test comes before the conversion, so 2.5 is refused instead of being cut to 2.
    if (!n.is_number_integer() || n.get<int>() < 1 || n.get<int>() > 4) {
      return fail(std::string("'") + (st ? "station" : "bar") + "' takes 1 to 4", error);
    }
    bool known = false;
    if (st) {
      // Written 1 to 4, kept as 0 to 3. measure() picks the station table when this index is not
      // negative, otherwise the bar table.
      e.station = n.get<int>() - 1;
      for (const auto& v : kStationValues) known |= e.key == v.name;
      if (!known)
        return fail("no station value '" + e.key + "' (" + names(kStationValues) + ")", error);
    } else {
      e.bar = n.get<int>() - 1;
      for (const auto& v : kBarValues) known |= e.key == v.name;
      if (!known)
        return fail("no print-bar value '" + e.key + "' (" + names(kBarValues) + ")", error);
    }
  }
  std::string text = e.plant ? "plant " + e.key : e.key;
  if (e.station >= 0) text += " station " + std::to_string(e.station + 1);
  if (e.bar >= 0) text += " bar " + std::to_string(e.bar + 1);
  e.text = text;
  *out = e;
  return true;
}

// Returns null whenever there is nothing to measure: no contract, an empty report, text that does
// not parse, or no wired plant. holds() then fails a null against any condition parseExpectation
// accepts.
json measure(const Expectation& e, const QeloFirmwareContract* fw) {
  if (!e.plant) {
    if (!fw || !fw->reportValue) return nullptr;
    // The first call, with no buffer, only asks for the length; one byte is added for the
    // terminator. A length of 0 gives a buffer of 1, which means no value.
    std::vector<char> buf(fw->reportValue(e.key.c_str(), nullptr, 0) + 1);
    if (buf.size() == 1) return nullptr;
    fw->reportValue(e.key.c_str(), buf.data(), buf.size());
    // With exceptions turned off, malformed text comes back as a discarded value, which is turned
    // into null below.
    json v = json::parse(buf.data(), nullptr, false);
    return v.is_discarded() ? json() : v;
  }
  const sim::Machine& m = sim::machine();
  if (!m.plantWired()) return nullptr;
  if (e.station >= 0) {
    for (const auto& v : kStationValues) {
      if (e.key == v.name) return v.get(m.plant().station(e.station), m, e.station);
    }
  } else {
    for (const auto& v : kBarValues) {
      if (e.key == v.name) return v.get(m.plant().printBar(e.bar), m, e.bar);
    }
  }
  return nullptr;
}

bool ExpectationCheck::holds(const json& v) const {
  if (e_->condition == Expectation::Condition::Equals) {
    // Exact comparison without tolerance: 1 equals 1.0, but 0.3 does not equal 0.1 + 0.2. A
    // computed or analogue value is better tested with `within`.
    if (e_->equals.is_number()) return v.is_number() && v.get<double>() == e_->equals.get<double>();
    return v == e_->equals;
  }
  if (!v.is_number()) return false;
  const double x = v.get<double>();
  switch (e_->condition) {
    case Expectation::Condition::Min:
      return x >= e_->lo;
    case Expectation::Condition::Max:
      return x <= e_->hi;
    // Within and Settles share this test, and both ends belong to the band.
    default:
      return x >= e_->lo && x <= e_->hi;
  }
}

// Expects samples in time order, since the last one becomes the final value; samples after
// finish() are ignored.
void ExpectationCheck::sample(uint64_t tMs, const json& value) {
  if (finished_) return;
  sampled_ = true;
  lastMs_ = tMs;
  lastValue_ = value;
  const bool ok = holds(value);
  if (e_->condition == Expectation::Condition::Settles) {
    // Restarts at each re-entry: in the band at 2000, out at 3000 and back at 4000 leaves 4000,
    // the start of the latest unbroken stay.
    if (ok && !inBand_) enteredMs_ = tMs;
    inBand_ = ok;
    // From `by` on every sample must be in the band; the first one outside fails it.
    if (!ok && tMs >= e_->byMs && passed_) {
      // Cleared once, so the report keeps the first failure. With `by` at 5000, a sample outside
      // at 4900 is forgiven and one at 5000 fails.
      passed_ = false;
      failMs_ = tMs;
      failValue_ = value;
    }
    return;
  }
  if (!ok && passed_) {
    passed_ = false;
    failMs_ = tMs;
    failValue_ = value;
  }
  if (value.is_number() && e_->condition != Expectation::Condition::Equals) {
    const double x = value.get<double>();
    // Worse means nearer to breaking the condition: lowest for Min, highest for Max, farthest from
    // the middle for Within. In [10, 20], 19 lies 4 from 15 and replaces 12, which lies 3 away. A
    // tie keeps the earlier time.
    const bool worse =
        e_->condition == Expectation::Condition::Min ? x < extreme_
        : e_->condition == Expectation::Condition::Max
            ? x > extreme_
            : std::fabs(x - (e_->lo + e_->hi) / 2) > std::fabs(extreme_ - (e_->lo + e_->hi) / 2);
    if (!haveExtreme_ || worse) {
      haveExtreme_ = true;
      extreme_ = x;
      extremeMs_ = tMs;
    }
  }
}

void ExpectationCheck::finish() {
  if (finished_) return;
  finished_ = true;
  // An expectation that was never sampled fails. No failure time or value is set, so account()
  // must test sampled_ before passed_.
  if (!sampled_) {
    passed_ = false;
    return;
  }
  // A settle window that ended before `by` never saw its deadline: it must be in the band at
  // its end.
  if (e_->condition == Expectation::Condition::Settles && passed_ && !inBand_) {
    passed_ = false;
    failMs_ = lastMs_;
    failValue_ = lastValue_;
  }
}

std::string ExpectationCheck::bound() const {
  const Expectation& e = *e_;
  switch (e.condition) {
    case Expectation::Condition::Within:
      return "within [" + numberText(e.lo) + ", " + numberText(e.hi) + "]";
    case Expectation::Condition::Min:
      return "min " + numberText(e.lo);
    case Expectation::Condition::Max:
      return "max " + numberText(e.hi);
    case Expectation::Condition::Equals:
      return "equals " + valueText(e.equals);
    case Expectation::Condition::Settles:
      return "settles in [" + numberText(e.lo) + ", " + numberText(e.hi) + "] by " +
             seconds(e.byMs);
  }
  return "";
}

std::string ExpectationCheck::account() const {
  const Expectation& e = *e_;
  std::string when =
      e.window ? "from " + seconds(e.fromMs) + " to " + seconds(e.toMs) : "at " + seconds(e.fromMs);
  // Settles is judged over a stretch of time, so its range is printed even when `window` is false.
  if (e.condition == Expectation::Condition::Settles) {
    when = "from " + seconds(e.fromMs) + " to " + seconds(e.toMs);
  }
  std::string s = "line " + std::to_string(e.line) + ": " + e.text + " " + bound() + " " + when;
  if (!sampled_) return s + ": never measured (the run ended first)";
  if (!passed_) return s + ": " + valueText(failValue_) + " at " + seconds(failMs_);
  if (e.condition == Expectation::Condition::Settles) {
    return s + ": in the band from " + seconds(enteredMs_) + ", " + valueText(lastValue_) + " at " +
           seconds(lastMs_);
  }
  // The extreme tells how close a passing window came to its bound. Equals keeps no extreme, and a
  // single moment needs none, so both report the last value.
  if (haveExtreme_ && e.window)
    return s + ": " + numberText(extreme_) + " at " + seconds(extremeMs_);
  return s + ": " + valueText(lastValue_) + " at " + seconds(lastMs_);
}

}  // namespace twin
