// Trend record: one CSV row per period of controller time, from the plant and the firmware.
#include "twin/record/trend.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/clock.h"
#include "sim/machine/machine.h"

namespace twin {
namespace {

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

void num(FILE* f, double v) {
  if (std::isfinite(v)) {
    std::fprintf(f, ",%.4g", v);
  } else {
    std::fputs(",", f);
  }
}

// A per-station value of the firmware; an empty cell without firmware.
void optNum(FILE* f, double (*get)(int32_t), int i) {
  if (get) {
    num(f, get(i));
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
  for (int s = 1; s <= sim::kStations; ++s) {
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

bool TrendRecorder::open(const std::string& path, uint64_t periodMs, ContractSource firmware,
                         std::string* error) {
  close();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    *error = "cannot write the trend file " + path + ": " + std::strerror(errno);
    return false;
  }
  periodMs_ = periodMs ? periodMs : 1;
  firmware_ = std::move(firmware);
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
  while (nextMs_ <= nowMs) {
    writeRow(nextMs_);
    nextMs_ += periodMs_;
    wrote = true;
  }
  // A twin stopped hard still leaves every row it wrote.
  if (wrote) std::fflush(file_);
}

void TrendRecorder::writeRow(uint64_t atMs) {
  const sim::Machine* m = sim::machine().plantWired() ? &sim::machine() : nullptr;
  const QeloFirmwareContract* fw = firmware_ ? firmware_() : nullptr;
  using PerStation = double (*)(int32_t);
  const PerStation pSt = fw ? fw->pressureState : nullptr;
  const PerStation pSp = fw ? fw->pressureSetpoint : nullptr;
  const PerStation tfSt = fw ? fw->fluidTemperatureState : nullptr;
  const PerStation tfSp = fw ? fw->fluidTemperatureSetpoint : nullptr;
  const PerStation auxSp = fw ? fw->auxHeaterTemperatureSetpoint : nullptr;
  const double flowRate = fw ? fw->pumpFlowrate() : NAN;

  std::fprintf(file_, "%.3f", (atMs - startMs_) / 1000.0);
  for (int i = 0; i < sim::kStations; ++i) {
    const sim::Station* s = m ? &m->plant().station(i) : nullptr;
    num(file_, s ? s->fluid.state().pressurePu : NAN);
    optNum(file_, pSt, i);
    optNum(file_, pSp, i);
    const double scale = fw && flowRate != 0.0 ? 100.0 / flowRate : NAN;
    num(file_, fw ? fw->inputPumpSpeedState(i) * scale : NAN);
    num(file_, fw ? fw->outputPumpSpeedState(i) * scale : NAN);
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
    std::string text;
    if (fw) {
      std::vector<char> mode(fw->stationMode(i, nullptr, 0) + 1);
      fw->stationMode(i, mode.data(), mode.size());
      text = mode.data();
    }
    for (char& c : text) {
      if (c == ',' || c == '"' || c == '\n' || c == '\r') c = '_';
    }
    std::fprintf(file_, ",%s", text.c_str());
  }
  if (fw) {
    std::fprintf(file_, ",%d\n", static_cast<int>(fw->overheat()));
  } else {
    std::fputs(",\n", file_);
  }
}

void TrendRecorder::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace twin
