/*
 * Writes a CSV table that sets the simulated plant's values beside the controller's own variables,
 * one row per period of controller time. open() writes the header, and poll() then adds every row
 * that has come due, which it can do from several callers without repeating one. A value that
 * cannot be had leaves its field empty, so the columns stay in place. The order of fields in
 * writeRow() must match the names from columns().
 */
#include "twin/trend.h"

#include <cmath>
#include <string>

#include "platform/host/clock.h"
#include "sim/machine/simulated_machine.h"

namespace twin {
namespace {

// writeRow() writes its fields in exactly this order, so a name added or moved here needs the same
// change there. The 19 names for 4 stations, with the time and the overheat column, make 78
// columns.
const char* const kStationColumns[] = {
    "p",        // plant pressure, pu
    "p_meas",   // Pressure_STATE
    "p_sp",     // Pressure_SETPOINT
    "in_pct",   // inlet pump speed the controller commands (InputPumpSpeed_STATE as %)
    "out_pct",  // outlet pump speed
    "in_flow",  // plant: inlet pump delivery, ml/s
    "out_flow",
    "tf",  // plant: fluid temperature
    "tf_meas",  "tf_sp", "tmain",     "taux",     "taux_sp",
    "main_on",  // plant: main heater element powered
    "aux_on",   "relay", "supply_ml", "waste_ml", "mode",
};

// The cast takes the caller's word for the type: T must be the variable's real type in the
// firmware. A null result leads to empty fields.
template <class T>
const T* sym(const SymbolLookup& s, const char* name) {
  return s ? static_cast<const T*>(s(name)) : nullptr;
}

// Each value brings its leading comma, so the row must already hold its time. Values keep four
// significant digits: 12345.6 is written as 1.235e+04. NaN and infinity become an empty field,
// which is how callers mark a missing value.
void num(FILE* f, double v) {
  if (std::isfinite(v)) {
    std::fprintf(f, ",%.4g", v);
  } else {
    std::fputs(",", f);
  }
}

void optNum(FILE* f, const double* a, int i) {
  if (a) {
    num(f, a[i]);
  } else {
    std::fputs(",", f);
  }
}

}  // namespace

TrendRecorder::~TrendRecorder() {
  close();
}

std::vector<std::string> TrendRecorder::columns() {
  std::vector<std::string> c{"t_s"};
  for (int s = 1; s <= 4; ++s) {
    for (const char* name : kStationColumns) {
      std::string n(name);
      const size_t us = n.find('_');
      // p1, p1_meas, in1_pct, ...: the station number after the first word.
      c.push_back(us == std::string::npos ? n + std::to_string(s)
                                          : n.substr(0, us) + std::to_string(s) + n.substr(us));
    }
  }
  c.push_back("overheat");
  return c;
}

bool TrendRecorder::open(const std::string& path, uint64_t periodMs, SymbolLookup symbols,
                         std::string* error) {
  // Closing first lets a recorder be opened again without leaking the earlier file.
  close();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *error = "cannot write the trend file " + path;
    return false;
  }
  // A period of 0 would leave nextMs_ where it is, and the loop in poll() would never end.
  periodMs_ = periodMs ? periodMs : 1;
  symbols_ = std::move(symbols);
  startMs_ = nextMs_ = host::nowMs();
  const auto cols = columns();
  for (size_t i = 0; i < cols.size(); ++i)
    std::fprintf(file_, "%s%s", i ? "," : "", cols[i].c_str());
  std::fputc('\n', file_);
  return true;
}

void TrendRecorder::poll(uint64_t nowMs) {
  if (!file_) return;
  bool wrote = false;
  // Catches up after a jump of the clock: with a period of 100, nextMs_ at 1000 and nowMs at 1250,
  // it writes rows for 1000, 1100 and 1200 and leaves nextMs_ at 1300. All three carry the values
  // found now; only their times differ. Another call at 1250 writes nothing.
  while (nextMs_ <= nowMs) {
    writeRow(nextMs_);
    nextMs_ += periodMs_;
    wrote = true;
  }
  // A twin stopped hard still leaves every row it wrote.
  if (wrote) std::fflush(file_);
}

void TrendRecorder::writeRow(uint64_t atMs) {
  sim::SimulatedMachine* m = sim::simulatedMachine();
  const double* pSp = sym<double>(symbols_, "Pressure_SETPOINT");
  const double* pSt = sym<double>(symbols_, "Pressure_STATE");
  const double* inSp = sym<double>(symbols_, "InputPumpSpeed_STATE");
  const double* outSp = sym<double>(symbols_, "OutputPumpSpeed_STATE");
  const double* flowRate = sym<double>(symbols_, "PUMP_FLOWRATE");
  const double* tfSt = sym<double>(symbols_, "FluidTemperature_STATE");
  const double* tfSp = sym<double>(symbols_, "FluidTemperature_SETPOINT");
  const double* auxSp = sym<double>(symbols_, "AUXHeaterTemperature_SETPOINT");
  // std::string arrays carry the library ABI tag in their symbol name.
  const std::string* mode = sym<std::string>(symbols_, "_Z12Station_MODEB5cxx11");
  // The plain name is the fallback for a build whose symbol has no tag.
  if (!mode) mode = sym<std::string>(symbols_, "Station_MODE");
  const int32_t* overheat = sym<int32_t>(symbols_, "OVERHEAT");

  std::fprintf(file_, "%.3f", (atMs - startMs_) / 1000.0);
  for (int i = 0; i < 4; ++i) {
    const sim::Station* s = m ? &m->plant().station(i) : nullptr;
    num(file_, s ? s->fluid.state().pressurePu : NAN);
    optNum(file_, pSt, i);
    optNum(file_, pSp, i);
    // Turns a pump speed into a percentage of the full flow rate: with PUMP_FLOWRATE at 50 the
    // scale is 2, and a speed of 25 gives 50. A missing or zero rate makes the scale NaN, so both
    // fields stay empty.
    const double scale = flowRate && *flowRate != 0.0 ? 100.0 / *flowRate : NAN;
    num(file_, inSp ? inSp[i] * scale : NAN);
    num(file_, outSp ? outSp[i] * scale : NAN);
    num(file_, s ? s->fluid.state().inletFlow : NAN);
    num(file_, s ? s->fluid.state().outletFlow : NAN);
    num(file_, s ? s->thermal.state().fluidC : NAN);
    optNum(file_, tfSt, i);
    optNum(file_, tfSp, i);
    num(file_, s ? s->thermal.state().mainC : NAN);
    num(file_, s ? s->thermal.state().auxC : NAN);
    optNum(file_, auxSp, i);
    num(file_, s ? s->thermal.state().mainPowered : NAN);
    num(file_, s ? s->thermal.state().auxPowered : NAN);
    num(file_, m ? m->relayClosed(i) : NAN);
    num(file_, s ? s->fluid.state().supplyMl : NAN);
    num(file_, s ? s->fluid.state().wasteMl : NAN);
    // Mode texts come from commands: keep the CSV well-formed whatever they hold.
    std::string text = mode ? mode[i] : std::string();
    for (char& c : text) {
      if (c == ',' || c == '"' || c == '\n' || c == '\r') c = '_';
    }
    std::fprintf(file_, ",%s", text.c_str());
  }
  if (overheat) {
    std::fprintf(file_, ",%d\n", static_cast<int>(*overheat));
  } else {
    std::fputs(",\n", file_);
  }
}

// May be called repeatedly, as open() and the destructor do. With file_ null, poll() returns at
// once.
void TrendRecorder::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace twin
