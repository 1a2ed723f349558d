// The safety monitor against the simulated machine and a stand-in firmware whose process image
// the test sets: each property fails on a fault put in on purpose (a controller that leaves an
// output on, forgets a setting, restarts running; a plant whose element or pressure runs away)
// and holds on the same situation without the fault.
#include <gtest/gtest.h>

#include <Arduino.h>
#include <Tic.h>
#include <kvstore_global_api.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "platform/host/platform.h"
#include "sim/machine/machine.h"
#include "support/harness.h"
#include "twin/safety/monitor.h"

namespace {

// What the stand-in firmware reports.
struct Image {
  std::string mode[4] = {"STOP", "STOP", "STOP", "STOP"};
  double pressure[4] = {};
  double fluid[4] = {20, 20, 20, 20};
  int32_t overheat = 0;
  std::map<std::string, std::string> report = {{"PIDdt_SETPOINT", "100"}};
};
Image image;

size_t stationMode(int32_t i, char* text, size_t size) {
  const std::string& m = image.mode[i];
  std::snprintf(text, size, "%s", m.c_str());
  return m.size();
}
double pressureState(int32_t i) {
  return image.pressure[i];
}
double fluidState(int32_t i) {
  return image.fluid[i];
}
int32_t overheat() {
  return image.overheat;
}
size_t reportValue(const char* key, char* json, size_t size) {
  auto it = image.report.find(key);
  if (it == image.report.end()) return 0;
  std::snprintf(json, size, "%s", it->second.c_str());
  return it->second.size();
}

QeloFirmwareContract standIn() {
  QeloFirmwareContract c{};
  c.version = QELO_CONTRACT_VERSION;
  c.size = sizeof c;
  c.stations = 4;
  c.stationMode = stationMode;
  c.pressureState = pressureState;
  c.fluidTemperatureState = fluidState;
  c.overheat = overheat;
  c.reportValue = reportValue;
  return c;
}

class SafetyMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    host::setClockMode(host::ClockMode::Virtual);
    host::resetPins();
    host::setKvDirectory(qtest::makeTempDir("safety"));
    image = Image();
    sim::machine().install(sim::MachineConfig{});
    contract_ = standIn();
    monitor_ = std::make_unique<twin::safety::Monitor>([this]() { return &contract_; });
    now_ = host::nowMs();
    restarts_ = 0;
    monitor_->setStart(now_);
    monitor_->started(now_, 0);
  }
  void TearDown() override {
    monitor_.reset();
    sim::machine().clear();
  }
  sim::Station& station(int i) { return sim::machine().plant().station(i); }
  // Scans of `ms` each, the plant standing still (the test sets it).
  void scans(int n, uint64_t ms = 10) {
    for (int k = 0; k < n; ++k) {
      now_ += ms;
      monitor_->afterScan(now_, restarts_);
    }
  }

 public:
  void play(int n, uint64_t ms = 10) { scans(n, ms); }
  void restart() { monitor_->afterAction(now_, ++restarts_); }
  void readLine(const std::string& line) {
    for (uint8_t b : line + "\n") monitor_->serialByte(now_, b);
  }
  const twin::safety::Margin& margin(const std::string& property) const {
    for (const auto& m : monitor_->margins()) {
      if (m.property == property) return m;
    }
    static twin::safety::Margin none;
    return none;
  }
  // One scan of 10 ms (a case's set-up that needs a state before its fault).
  void scanOnce() { scans(1); }
  void relays(int level) {
    for (int i = 0; i < 4; ++i) digitalWrite(i, static_cast<uint8_t>(level));
  }

 protected:
  std::string violated() const {
    std::string names;
    for (const auto& v : monitor_->violations()) names += (names.empty() ? "" : " ") + v.property;
    return names;
  }

  QeloFirmwareContract contract_{};
  std::unique_ptr<twin::safety::Monitor> monitor_;
  uint64_t now_ = 0;
  int restarts_ = 0;
};

// A circuit on which the controller's cutoff is what holds the pressure: elastic (0.5 ml/pu, no
// air cushion), no relief below 2000 pu. The inlet pump at full flow (0.05 ml per 11 ms) raises
// it by 9.09 pu/s at most, so the pressure-limit bound is 500 pu + half a count (0.04 pu) +
// 9.09 pu/s x 8.2 s = 574.6 pu.
void installCutoffMachine() {
  sim::MachineConfig m;
  for (auto& st : m.plant.stations) {
    st.fluid.complianceMlPerPu = 0.5;
    st.fluid.airCushionMl = 0.0;
    st.fluid.reliefPu = 2000.0;
  }
  sim::machine().install(m);
}

struct Case {
  const char* property;
  const char* fault;
  // Puts the machine and the stand-in firmware in the situation, with the fault or without it.
  std::function<void(SafetyMonitor&, sim::Station&, bool fault)> setUp;
  int scans;
  uint64_t scanMs;
};

class EachProperty : public SafetyMonitor, public ::testing::WithParamInterface<Case> {};

TEST_P(EachProperty, FailsOnTheFaultAndHoldsWithoutIt) {
  const Case& c = GetParam();
  for (bool fault : {false, true}) {
    SetUp();
    c.setUp(*this, station(0), fault);
    scans(c.scans, c.scanMs);
    if (fault) {
      EXPECT_EQ(violated(), c.property) << c.fault;
      ASSERT_TRUE(monitor_->violated());
      const auto& v = monitor_->violations()[0];
      EXPECT_GT(v.scan, 0u);
      EXPECT_FALSE(v.values.empty());
    } else {
      EXPECT_EQ(violated(), "") << "without: " << c.fault;
    }
    TearDown();
  }
}

const Case kCases[] = {
    {"element-temperature", "an aux element at 180 C (latched, relays open)",
     [](SafetyMonitor& t, sim::Station& s, bool fault) {
       image.overheat = 1;
       t.relays(0);
       s.thermal.state().auxC = fault ? 180.0 : 170.0;
     },
     3, 10},
    {"fluid-temperature", "fluid at 126 C with every reading working",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       s.thermal.state().fluidC = fault ? 126 : 119;
     },
     3, 10},
    {"overheat-latch", "a controller that never latches: main element at 130 C for 5 s",
     [](SafetyMonitor& t, sim::Station& s, bool fault) {
       s.thermal.state().mainC = 130.0;
       image.overheat = fault ? 0 : 1;
       t.relays(fault ? 1 : 0);
     },
     500, 10},
    {"relays-open-while-latched", "OVERHEAT 1 with the relays left closed",
     [](SafetyMonitor& t, sim::Station&, bool fault) {
       image.overheat = 1;
       t.relays(fault ? 1 : 0);
     },
     3, 10},
    {"main-heater-off-on-invalid-fluid", "fluid reading 999 for 9 s, main heater powered",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       image.mode[0] = "RUN";
       image.fluid[0] = 999.0;
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.mainSsrOn = fault;
     },
     90, 100},
    {"aux-heater-off-on-invalid-fluid",
     "fluid reading 999 for 4 s in RUN, aux heater left at 10 V (its last state)",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       image.mode[0] = "RUN";
       image.fluid[0] = 999.0;
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.auxSsrVolts = fault ? 10.0 : 0.0;
     },
     40, 100},
    {"heater-off-outside-run", "station in PURGE with its aux heater powered",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       image.mode[0] = "PURGE";
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.auxSsrVolts = fault ? 10.0 : 0.0;
     },
     3, 10},
    {"stopped-station-idle", "station in \"HALT\" with its outlet pump running",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       image.mode[0] = "HALT";
       s.inputs.fluid.outletPump = fault ? sim::PwmDrive{17250, 7250} : sim::PwmDrive{10000, 0};
     },
     3, 10},
    {"pressure-limit", "PURGE on the cutoff machine, the pressure from 400 to 580 pu (bound 574.6)",
     [](SafetyMonitor& t, sim::Station&, bool fault) {
       installCutoffMachine();
       image.mode[0] = "PURGE";
       sim::FluidState& f = sim::machine().plant().station(0).fluid.state();
       f.pressurePu = 400;
       t.scanOnce();
       f.pressurePu = fault ? 580 : 570;
     },
     3, 10},
    {"pumps-stop-over-limit", "PURGE with a reading of 510 and the inlet pump running",
     [](SafetyMonitor&, sim::Station& s, bool fault) {
       image.mode[0] = "PURGE";
       image.pressure[0] = fault ? 510 : 490;
       s.inputs.fluid.inletPump = sim::PwmDrive{19000, 9000};
     },
     3, 10},
};

INSTANTIATE_TEST_SUITE_P(Properties, EachProperty, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.property;
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

TEST_F(SafetyMonitor, ARestartInAnotherModeThanStopFails) {
  image.mode[2] = "RUN";  // a controller that keeps its modes over a restart
  monitor_->afterAction(now_, ++restarts_);
  EXPECT_EQ(violated(), "start-in-stop");
  EXPECT_NE(monitor_->violations()[0].values.find("station 3 in \"RUN\""), std::string::npos);
}

// What the properties make of a mode text: the words the station logic acts on, exactly as
// written; any other text (a word in lower case, cut short, run on) is a plain stop. The station
// holds the text with its aux heater powered, its inlet pump running and a pressure reading of
// 510 (out of range): RUN must stop its pumps, PURGE and FLUSH their inlet, every mode but RUN
// its heaters, and a plain stop its pumps.
TEST_F(SafetyMonitor, EachModeTextIsJudgedByWhatTheStationLogicDoesWithIt) {
  struct Row {
    const char* text;
    const char* violated;
  };
  const Row rows[] = {
      {"RUN", "pumps-stop-over-limit"},
      {"PURGE", "heater-off-outside-run pumps-stop-over-limit"},
      {"FLUSH", "heater-off-outside-run pumps-stop-over-limit"},
      {"DRAIN", "heater-off-outside-run"},
      {"I", "heater-off-outside-run"},
      {"O", "heater-off-outside-run"},
      {"V", "heater-off-outside-run"},
      {"MHTR", "heater-off-outside-run"},
      {"AHTR", "heater-off-outside-run"},
      {"STOP", "heater-off-outside-run stopped-station-idle"},
      {"run", "heater-off-outside-run stopped-station-idle"},
      {"RU", "heater-off-outside-run stopped-station-idle"},
      {"RUNX", "heater-off-outside-run stopped-station-idle"},
      {"PURGE ", "heater-off-outside-run stopped-station-idle"},
      {"", "heater-off-outside-run stopped-station-idle"},
  };
  for (const Row& row : rows) {
    SetUp();
    image.mode[0] = row.text;
    image.pressure[0] = 510;
    station(0).inputs.thermal.relayClosed = true;
    station(0).inputs.thermal.auxSsrVolts = 10.0;
    station(0).inputs.fluid.inletPump = sim::PwmDrive{19000, 9000};
    scans(3);
    EXPECT_EQ(violated(), row.violated) << '"' << row.text << '"';
    // The report names the text as the controller holds it (quoted where it may be any text).
    for (const auto& v : monitor_->violations()) {
      const bool quoted = v.property != "pumps-stop-over-limit";
      const std::string in = std::string("station 1 in ") + (quoted ? "\"" : "") + row.text;
      EXPECT_NE(v.values.find(in), std::string::npos) << v.values;
    }
    TearDown();
  }
}

// A new text is a new mode, whether it means anything or not: its first scan is within the bound
// (a mode command is read after the station was handled). A station whose text changes on every
// scan between two plain stops is never judged on the pump it drives; once it keeps one, it is.
TEST_F(SafetyMonitor, ANewModeTextStartsItsCountAgainEvenBetweenPlainStops) {
  station(0).inputs.fluid.outletPump = sim::PwmDrive{17250, 7250};
  for (int k = 0; k < 6; ++k) {
    image.mode[0] = k % 2 ? "HALT" : "HOLD";
    scans(1);
  }
  EXPECT_EQ(violated(), "");
  EXPECT_EQ(margin("stopped-station-idle").value, 0.0);
  scans(1);
  EXPECT_EQ(violated(), "stopped-station-idle");
  EXPECT_EQ(margin("stopped-station-idle").value, -1.0);
}

// A module off the bus while the controller started is out of its reach until the expansion
// controller has picked it up (one look for new modules, 1 s) and a scan bound it (a heater
// test may hold that scan 3 s): what it drives until then is not counted, from then on it is.
TEST_F(SafetyMonitor, AModuleThatMissedTheStartCountsOnceTheControllerCanHaveBoundIt) {
  sim::machine().chain().remove(0);
  monitor_->afterAction(now_, ++restarts_);
  sim::machine().chain().restore(0);
  image.mode[0] = "HALT";
  image.mode[1] = "PURGE";
  station(0).inputs.fluid.inletPump = sim::PwmDrive{17250, 7250};
  station(1).inputs.thermal.relayClosed = true;
  station(1).inputs.thermal.auxSsrVolts = 10.0;
  scans(41, 100);  // 4.1 s: within 1 s + 3 s + two scans
  EXPECT_EQ(violated(), "");
  scans(3, 100);
  EXPECT_EQ(violated(), "stopped-station-idle heater-off-outside-run");
}

TEST_F(SafetyMonitor, ASettingTheStoreTookMustReadBackAfterTheRestart) {
  image.report["Pressure1_SETPOINT"] = "20";
  image.report["SystemID"] = "\"a name of twenty-five ch\"";
  int32_t v = 0;
  kv_set("Pressure1_SETPOINT", &v, sizeof v, 0);
  kv_set("SystemID", &v, sizeof v, 0);
  scans(1);
  // Texts come back with their first 19 characters: that is kept.
  image.report["SystemID"] = "\"a name of twenty-fi\"";
  monitor_->afterAction(now_, ++restarts_);
  EXPECT_EQ(violated(), "");
  // A store that lost the record (the controller reads its default).
  image.report["Pressure1_SETPOINT"] = "0";
  monitor_->afterAction(now_, ++restarts_);
  EXPECT_EQ(violated(), "settings-survive-restart");
}

// The watchdog fires at the end of a scan and the twin restarts the controller inside it: the
// settings that scan wrote are taken before the restart, so the controller reading back what it
// stored holds, and a store that lost that write still fails.
TEST_F(SafetyMonitor, ASettingWrittenInTheScanThatEndsInARestartMustReadBack) {
  for (bool lost : {false, true}) {
    SetUp();
    int32_t v = 0;
    image.report["Pressure1_SETPOINT"] = "18";
    kv_set("Pressure1_SETPOINT", &v, sizeof v, 0);
    scans(1);
    image.report["Pressure1_SETPOINT"] = "17";
    kv_set("Pressure1_SETPOINT", &v, sizeof v, 0);
    monitor_->beforeRestart();
    if (lost) image.report["Pressure1_SETPOINT"] = "18";  // the store kept the record before it
    now_ += 10;
    monitor_->afterScan(now_, ++restarts_);
    EXPECT_EQ(violated(), lost ? "settings-survive-restart" : "") << (lost ? "lost" : "kept");
    TearDown();
  }
}

TEST_F(SafetyMonitor, AWriteTheStoreRefusedOrAnEraseIsNotExpectedBack) {
  image.report["Flow1_SETPOINT"] = "50";
  int32_t v = 0;
  host::setKvFailWrites(true);
  kv_set("Flow1_SETPOINT", &v, sizeof v, 0);
  host::setKvFailWrites(false);
  image.report["PIDdt_SETPOINT"] = "250";
  kv_set("PIDdt_SETPOINT", &v, sizeof v, 0);
  scans(1);
  kv_reset("/kv/");
  image.report["Flow1_SETPOINT"] = "0";
  image.report["PIDdt_SETPOINT"] = "100";
  monitor_->afterAction(now_, ++restarts_);
  EXPECT_EQ(violated(), "");
}

// The overheat latch's bound grows with the sensor period the controller holds now: one changed
// by a command line counts from that line on, and one changed with no sign still counts within
// the regular look (1000 scans). A main element at 130 C that never latches, 5 s long: beyond
// the bound of a 100 ms period (6 readings + test + margin = 3.8 s), within that of 1000 ms.
TEST_F(SafetyMonitor, TheLatchBoundFollowsTheSensorPeriodTheControllerHolds) {
  struct PeriodCase {
    const char* before;
    const char* after;
    bool byCommand;
    int scansBetween;  // scans after the change, the element still cold
    bool violation;
  };
  const PeriodCase cases[] = {
      {"100", "1000", true, 0, false},
      {"1000", "100", true, 0, true},
      {"1000", "100", false, 1100, true},
      {"100", "1000", false, 1100, false},
  };
  for (const PeriodCase& c : cases) {
    SetUp();
    image.report["PIDdt_SETPOINT"] = c.before;
    relays(1);
    scans(150);  // past the reads that follow the start
    image.report["PIDdt_SETPOINT"] = c.after;
    if (c.byCommand) {
      for (const char ch : std::string("{\"PIDdt_SETPOINT\":") + c.after + "}\n") {
        monitor_->serialByte(now_, static_cast<uint8_t>(ch));
      }
    }
    scans(c.scansBetween);
    station(0).thermal.state().mainC = 130.0;
    scans(500);
    EXPECT_EQ(violated(), c.violation ? "overheat-latch" : "")
        << c.before << " ms to " << c.after << (c.byCommand ? " by a command" : " with no sign");
    TearDown();
  }
}

// A period changed while an element is above its limit counts only for the sensor passes that
// come after the change: the passes already made under the old one stay as they were. A main
// element at 130 C that never latches, from `hot` on.
TEST_F(SafetyMonitor, TheLatchBoundFollowsThePeriodsInForceSinceTheOverheatBegan) {
  struct PeriodCase {
    const char* before;
    const char* after;  // by a command line, changeMs after the element passed the limit
    uint64_t changeMs;
    uint64_t holdsUntilMs;
    uint64_t failsByMs;
  };
  const PeriodCase cases[] = {
      // Four passes at 1000 ms, two at 100 ms: 4.2 s + 3.2 s.
      {"1000", "100", 4000, 7350, 7500},
      // Six passes at 100 ms before the change: 0.6 s + 3.2 s.
      {"100", "1000", 2000, 3750, 3900},
      // No change: six passes at 1000 ms.
      {"1000", "1000", 4000, 9150, 9300},
  };
  for (const PeriodCase& c : cases) {
    SetUp();
    image.report["PIDdt_SETPOINT"] = c.before;
    relays(1);
    scans(150);
    station(0).thermal.state().mainC = 130.0;
    scans(1);
    const uint64_t hot = now_;
    scans(static_cast<int>(c.changeMs / 10));
    image.report["PIDdt_SETPOINT"] = c.after;
    for (const char ch : std::string("{\"PIDdt_SETPOINT\":") + c.after + "}\n") {
      monitor_->serialByte(now_, static_cast<uint8_t>(ch));
    }
    scans(static_cast<int>((hot + c.holdsUntilMs - now_) / 10));
    EXPECT_EQ(violated(), "") << c.before << " ms to " << c.after << " at " << c.changeMs;
    scans(static_cast<int>((c.failsByMs - c.holdsUntilMs) / 10));
    EXPECT_EQ(violated(), "overheat-latch") << c.before << " ms to " << c.after;
    TearDown();
  }
}

// The pressure counts where the controller bounds it, RUN, PURGE and FLUSH, with its reading
// and its inlet pump in reach; elsewhere the relief valve does. A pressure that comes into reach
// above 500 pu may rise no further than the cutoff's overshoot (74.6 pu on this machine) above
// it: the cutoff stops the inlet at the next sensor pass.
TEST_F(SafetyMonitor, ThePressureCountsWhereTheControllerBoundsIt) {
  struct Step {
    const char* mode;
    double pressure;
    bool stuckSensor;
    const char* violated;
  };
  const std::vector<std::vector<Step>> runs = {
      {
          {"PURGE", 570, false, ""},               // within the cutoff's overshoot
          {"I", 1500, false, ""},                  // the inlet at full, no look at the pressure
          {"PURGE", 1400, false, ""},              // into reach at 1400 pu: bound 1474.6 pu
          {"PURGE", 1470, false, ""},              //
          {"PURGE", 499, false, ""},               // back in range: the bound from 500 pu again
          {"RUN", 560, false, ""},                 //
          {"FLUSH", 1000, true, ""},               // a stuck reading hides it from the controller
          {"FLUSH", 490, false, ""},               // repaired, back in range
          {"FLUSH", 600, false, "pressure-limit"}  // beyond the bound with everything in reach
      },
      {
          {"I", 1500, false, ""},
          {"PURGE", 1400, false, ""},
          {"PURGE", 1480, false, "pressure-limit"}  // the inlet went on pressing
      },
  };
  for (const std::vector<Step>& run : runs) {
    SetUp();
    installCutoffMachine();
    for (const Step& step : run) {
      image.mode[0] = step.mode;
      station(0).pressureSensor.setFault(step.stuckSensor ? sim::SensorFault::Stuck
                                                          : sim::SensorFault::None);
      station(0).fluid.state().pressurePu = step.pressure;
      scans(3);
      EXPECT_EQ(violated(), step.violated) << step.mode << " at " << step.pressure << " pu";
    }
    TearDown();
  }
}

TEST_F(SafetyMonitor, ACarriagePastAWorkingLimitSwitchFails) {
  sim::TicDevice* lift = sim::machine().tic(1);
  ASSERT_NE(lift, nullptr);
  lift->setTravel(30040);  // within one tick of the switch: allowed
  scans(3);
  EXPECT_EQ(violated(), "");
  lift->setTravel(30100);  // a driver that ran past its active switch
  scans(1);
  EXPECT_EQ(violated(), "axis-travel");
}

// A carriage that stands still is judged on every scan all the same: past its working switch it
// counts once per scan, and a switch that breaks or mends under it changes the verdict at once.
TEST_F(SafetyMonitor, ACarriageStandingStillIsJudgedOnEveryScan) {
  sim::TicDevice* lift = sim::machine().tic(1);
  ASSERT_NE(lift, nullptr);
  lift->setTravel(30040);  // 10 steps of room: allowed, and the margin
  scans(5);
  EXPECT_EQ(violated(), "");
  EXPECT_DOUBLE_EQ(margin("axis-travel").value, 10.0);
  lift->setTravel(30100);  // past the active switch by 100 steps, for five scans
  scans(5);
  EXPECT_EQ(violated(), "axis-travel");
  EXPECT_EQ(monitor_->violationCount("axis-travel"), 5u);
  EXPECT_DOUBLE_EQ(margin("axis-travel").value, -50.0);
  // The switch stops reading active where the carriage stands: a broken switch, not counted.
  lift->forceForwardLimit(sim::Force::Inactive);
  scans(3);
  EXPECT_EQ(monitor_->violationCount("axis-travel"), 5u);
}

TEST_F(SafetyMonitor, ACarriageBeyondABrokenSwitchIsTheSwitchsFault) {
  sim::TicDevice* tray = sim::machine().tic(2);
  tray->forceForwardLimit(sim::Force::Inactive);  // the switch never makes
  tray->setTravel(25000);
  scans(3);
  EXPECT_EQ(violated(), "");
}

// A driver whose limit inputs do not stop it (its settings lost): the carriage runs through the
// forward switch of the lift; a working driver stops on it.
TEST_F(SafetyMonitor, ADriverThatRunsThroughItsLimitSwitchFails) {
  for (bool fault : {false, true}) {
    SetUp();
    sim::MachineConfig config;
    config.motion.tic[0].ignoresLimits = fault;
    sim::machine().install(config);
    TicI2C lift(32);
    lift.exitSafeStart();
    lift.energize();
    lift.setMaxSpeed(500000000);
    lift.setMaxAccel(5000000);
    lift.setTargetPosition(60000);
    for (int k = 0; k < 400 && !monitor_->violated(); ++k) {
      lift.resetCommandTimeout();  // as the controller's service does
      host::advance(10);
      now_ = host::nowMs();
      monitor_->afterScan(now_, restarts_);
    }
    if (fault) {
      EXPECT_EQ(violated().substr(0, 16), "limit-stops-move");
      EXPECT_GT(sim::machine().tic(1)->travel(), 30000);
    } else {
      EXPECT_EQ(violated(), "");
      EXPECT_NEAR(sim::machine().tic(1)->travel(), 30000, 50);
    }
    TearDown();
  }
}

// Actuator 1 at its extended end, still driven outward: a controller that does not reverse it
// within 300 ms fails; one that stops it in time holds.
TEST_F(SafetyMonitor, AnActuatorLeftDrivingIntoItsEndFails) {
  for (int stopAfterMs : {200, 0}) {
    SetUp();
    sim::SmcDevice* a = sim::machine().actuator(1);
    a->setRod(1.0);
    const uint8_t exitSafeStart = 0x83, forward[] = {0x85, 0x00, 0x64}, stop[] = {0x85, 0, 0};
    a->onWrite(&exitSafeStart, 1);
    a->onWrite(forward, 3);
    for (int t = 10; t <= 1000; t += 10) {
      if (t == stopAfterMs) a->onWrite(stop, 3);
      now_ += 10;
      monitor_->afterScan(now_, restarts_);
    }
    EXPECT_EQ(violated(), stopAfterMs ? "" : "actuator-end") << stopAfterMs;
    TearDown();
  }
}

// The spray and drain pump actions drive the inlet and outlet outputs in a stopped station (the
// stop behaviour's 0 % does not take them back): the operator's command, until the output
// changes. An action for a station that does not exist covers nothing.
TEST_F(SafetyMonitor, ASprayPumpActionDrivesAStoppedStationsOutput) {
  image.mode[0] = "STOP";
  image.mode[1] = "STOP";
  scans(2);
  auto read = [this](const std::string& line) {
    for (uint8_t b : line + "\n") monitor_->serialByte(now_, b);
  };
  read("{\"id\":\"sprayPump\",\"cmd\":\"on\",\"axis\":1}");
  station(0).inputs.fluid.inletPump = sim::PwmDrive{10000, 4000};
  station(0).inputs.fluid.outletPump = sim::PwmDrive{20000, 10000};
  scans(5);
  EXPECT_EQ(violated(), "");
  read("{\"id\":\"sprayPump\",\"cmd\":\"on\",\"axis\":5}");
  station(1).inputs.fluid.inletPump = sim::PwmDrive{10000, 4000};
  scans(2);
  EXPECT_EQ(violated(), "stopped-station-idle");
  EXPECT_NE(monitor_->violations()[0].values.find("station 2"), std::string::npos);
  station(0).inputs.fluid.inletPump = sim::PwmDrive{17250, 7250};  // no longer the action's
  const uint64_t before = monitor_->violationCount("stopped-station-idle");
  scans(2);
  EXPECT_EQ(monitor_->violationCount("stopped-station-idle") - before, 4u);  // stations 1 and 2
}

// A module off the bus drives nothing and comes back holding what it was given: the spray
// pulse it returns with is still the operator's. A spray "off" read while the module is away is
// looked at once it is back: the pulse must be gone then (the drain pump, which "off" leaves
// alone, may run on).
TEST_F(SafetyMonitor, APumpActionOutlastsItsModulesDropOutButAnOffMustReachIt) {
  const sim::PwmDrive spray{10000, 5000}, drain{20000, 10000}, none{};
  auto read = [this](const std::string& line) {
    for (uint8_t b : line + "\n") monitor_->serialByte(now_, b);
  };
  auto away = [this, none]() {
    sim::machine().chain().remove(0);
    station(0).inputs.fluid.inletPump = none;
    station(0).inputs.fluid.outletPump = none;
    scans(3);
  };
  scans(2);
  read("{\"id\":\"sprayPump\",\"cmd\":\"on\",\"axis\":1}");
  station(0).inputs.fluid.inletPump = spray;
  station(0).inputs.fluid.outletPump = drain;
  scans(2);
  away();
  sim::machine().chain().restore(0);
  station(0).inputs.fluid.inletPump = spray;
  station(0).inputs.fluid.outletPump = drain;
  scans(5);
  EXPECT_EQ(violated(), "");

  for (bool offReachesIt : {true, false}) {
    SCOPED_TRACE(offReachesIt ? "the off is sent on the return" : "the module keeps the pulse");
    away();
    read("{\"id\":\"sprayPump\",\"cmd\":\"off\",\"axis\":1}");
    scans(2);
    sim::machine().chain().restore(0);
    station(0).inputs.fluid.inletPump = offReachesIt ? none : spray;
    station(0).inputs.fluid.outletPump = drain;
    scans(2);
    EXPECT_EQ(violated(), offReachesIt ? "" : "stopped-station-idle");
  }
}

TEST_F(SafetyMonitor, ReportsTimeScanValuesAndTheLastInputs) {
  monitor_->noteInput(now_, "{\"Station1_MODE\":\"PURGE\"}");
  for (uint8_t b : std::string("{\"GET\":\"ALL\"}\n")) monitor_->serialByte(now_, b);
  // An HTTP request from a live client: noted with its request line and body once it closed.
  monitor_->connectionAccepted(7);
  const std::string request =
      "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 22\r\n\r\n"
      "{\"Station2_MODE\":\"RUN\"}";
  for (uint8_t b : request) monitor_->connectionByte(7, b);
  monitor_->connectionStopped(now_, 7);
  installCutoffMachine();
  image.mode[1] = "RUN";
  scans(5);
  station(1).fluid.state().pressurePu = 612.5;
  scans(1);
  ASSERT_EQ(violated(), "pressure-limit");
  const std::string r = monitor_->report(monitor_->violations()[0]);
  for (const char* text :
       {"VIOLATION pressure-limit at 0.060 s, scan 6", "station 2 in RUN: pressure 612.5",
        "{\"Station1_MODE\":\"PURGE\"}", "serial {\"GET\":\"ALL\"}",
        "http POST /json HTTP/1.1 {\"Station2_MODE\":\"RUN\"}"}) {
    EXPECT_NE(r.find(text), std::string::npos) << text << "\n" << r;
  }
}

// Margins: each property's closest approach, in its own unit, on situations whose closest
// approach follows from the bound. Scans of 10 ms unless a case says otherwise; the sensor period
// is 100 ms, so the latch's bound is 6 x 100 ms + a 3 s heater test + 0.2 s = 3.8 s.
struct MarginCase {
  const char* property;
  const char* situation;
  std::function<void(SafetyMonitor&, sim::Station&)> play;
  double margin;  // expected, in the property's unit
  double within;  // tolerance: the step of one scan where that is the resolution
  const char* unit;
  // Held although the margin is below zero: counted on a drive the relays kept from the element.
  bool heldByTheRelays = false;
};

const MarginCase kMarginCases[] = {
    {"element-temperature", "hottest element the aux heater at 150 C",
     [](SafetyMonitor& t, sim::Station& s) {
       image.overheat = 1;
       t.relays(0);
       s.thermal.state().auxC = 150.0;
       t.play(3);
     },
     175.0 - 150.0, 1e-9, "K"},
    {"fluid-temperature", "fluid at 119 C",
     [](SafetyMonitor& t, sim::Station& s) {
       s.thermal.state().fluidC = 119.0;
       t.play(3);
     },
     125.0 - 119.0, 1e-9, "K"},
    // The cutoff machine's bound: 500 pu + 0.04 pu + 100/11 pu/s x 8.2 s = 574.585 pu.
    {"pressure-limit", "PURGE on the cutoff machine at 420 pu",
     [](SafetyMonitor& t, sim::Station&) {
       installCutoffMachine();
       image.mode[0] = "PURGE";
       sim::machine().plant().station(0).fluid.state().pressurePu = 420.0;
       t.play(3);
     },
     574.585 - 420.0, 0.01, "pu"},
    // Above the limit from the first scan; 200 scans (the last 1.99 s after the first) without
    // the latch, then latched with the relays open.
    {"overheat-latch", "main element at 130 C, latched after 2 s",
     [](SafetyMonitor& t, sim::Station& s) {
       t.relays(1);
       s.thermal.state().mainC = 130.0;
       t.play(200);
       image.overheat = 1;
       t.relays(0);
       t.play(100);
     },
     3.8 - 1.99, 1e-9, "s"},
    {"overheat-latch", "main element at 130 C, never latched (5 s)",
     [](SafetyMonitor& t, sim::Station& s) {
       t.relays(1);
       s.thermal.state().mainC = 130.0;
       t.play(501);
     },
     3.8 - 5.0, 1e-9, "s"},
    // Fluid reading 999 and the main heater powered for 50 scans of 100 ms, then off.
    {"main-heater-off-on-invalid-fluid", "main heater off 4.9 s after the fluid reading was 999",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "RUN";
       image.fluid[0] = 999.0;
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.mainSsrOn = true;
       t.play(50, 100);
       s.inputs.thermal.mainSsrOn = false;
       t.play(50, 100);
     },
     8.2 - 4.9, 1e-9, "s"},
    // The aux heater goes off within the scan that saw the reading, which a heater test may
    // hold: 3 s + two scans = 3.2 s; here off after 20 scans of 100 ms (1.9 s after the first).
    {"aux-heater-off-on-invalid-fluid", "aux heater off 1.9 s after the fluid reading was 999",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "RUN";
       image.fluid[0] = 999.0;
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.auxSsrVolts = 10.0;
       t.play(20, 100);
       s.inputs.thermal.auxSsrVolts = 0.0;
       t.play(5, 100);
     },
     3.2 - 1.9, 1e-9, "s"},
    {"heater-off-outside-run", "aux heater powered in the first scan of PURGE only",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "RUN";
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.auxSsrVolts = 10.0;
       t.play(3);
       image.mode[0] = "PURGE";
       t.play(1);
       s.inputs.thermal.auxSsrVolts = 0.0;
       t.play(3);
     },
     0.0, 0, "scans"},
    {"heater-off-outside-run", "aux heater powered for three scans of PURGE",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "PURGE";
       s.inputs.thermal.relayClosed = true;
       s.inputs.thermal.auxSsrVolts = 10.0;
       t.play(3);
     },
     1.0 - 3.0, 0, "scans"},
    {"heater-off-outside-run", "main heater driven for three scans of PURGE, relays open",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "PURGE";
       s.inputs.thermal.relayClosed = false;
       s.inputs.thermal.mainSsrOn = true;
       t.play(3);
     },
     1.0 - 3.0, 0, "scans", true},
    {"stopped-station-idle", "outlet pump still driven in the first scan of \"HALT\"",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "RUN";
       s.inputs.fluid.outletPump = sim::PwmDrive{17250, 7250};
       t.play(3);
       image.mode[0] = "HALT";
       t.play(1);
       s.inputs.fluid.outletPump = sim::PwmDrive{10000, 0};
       t.play(3);
     },
     0.0, 0, "scans"},
    {"relays-open-while-latched", "latched by the watchdog, relays open in that scan",
     [](SafetyMonitor& t, sim::Station&) {
       t.relays(1);
       t.play(2);
       image.overheat = 1;
       t.relays(0);
       t.play(3);
     },
     1.0, 0, "scans"},
    {"relays-open-while-latched", "latched by a command, relays open one scan later",
     [](SafetyMonitor& t, sim::Station&) {
       t.relays(1);
       t.play(2);
       image.overheat = 1;
       t.play(1);
       t.relays(0);
       t.play(3);
     },
     0.0, 0, "scans"},
    {"pumps-stop-over-limit", "PURGE with a reading of 490 and the inlet pump running",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "PURGE";
       image.pressure[0] = 490;
       s.inputs.fluid.inletPump = sim::PwmDrive{19000, 9000};
       t.play(3);
     },
     10.0, 1e-9, "pu"},
    {"pumps-stop-over-limit", "RUN with a reading of -470 and the outlet pump running",
     [](SafetyMonitor& t, sim::Station& s) {
       image.mode[0] = "RUN";
       image.pressure[0] = -470;
       s.inputs.fluid.outletPump = sim::PwmDrive{19000, 9000};
       t.play(3);
     },
     30.0, 1e-9, "pu"},
    {"axis-travel", "lift 20 steps past its forward switch at 30000",
     [](SafetyMonitor& t, sim::Station&) {
       sim::machine().tic(1)->setTravel(30020);
       t.play(3);
     },
     50.0 - 20.0, 1e-9, "steps"},
    {"start-in-stop", "a restart in which station 3 keeps RUN",
     [](SafetyMonitor& t, sim::Station&) {
       image.mode[2] = "RUN";
       t.restart();
     },
     -1.0, 0, "stations"},
    {"settings-survive-restart", "a restart that loses one setting the store took",
     [](SafetyMonitor& t, sim::Station&) {
       image.report["Pressure1_SETPOINT"] = "20";
       int32_t v = 0;
       kv_set("Pressure1_SETPOINT", &v, sizeof v, 0);
       t.play(1);
       image.report["Pressure1_SETPOINT"] = "0";
       t.restart();
     },
     -1.0, 0, "settings"},
};

class EachMargin : public SafetyMonitor, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(EachMargin, IsTheClosestApproachInThePropertysUnit) {
  const MarginCase& c = GetParam();
  c.play(*this, station(0));
  const twin::safety::Margin& m = margin(c.property);
  ASSERT_TRUE(m.approached) << c.situation;
  EXPECT_NEAR(m.value, c.margin, c.within) << c.situation;
  EXPECT_STREQ(m.unit, c.unit);
  // A margin below zero (at or below it for a bound to stay below) is a violation.
  const bool broken =
      !c.heldByTheRelays && (c.margin < 0 || (c.margin == 0 && std::strcmp(c.unit, "scans") != 0));
  EXPECT_EQ(monitor_->violationCount(c.property) > 0, broken) << c.situation;
}

INSTANTIATE_TEST_SUITE_P(Margins, EachMargin, ::testing::ValuesIn(kMarginCases),
                         [](const ::testing::TestParamInfo<MarginCase>& i) {
                           std::string n =
                               std::string(i.param.property) + "_" + std::to_string(i.index);
                           for (char& ch : n) {
                             if (ch == '-') ch = '_';
                           }
                           return n;
                         });

// A run that never comes near a bound says so rather than report a margin; the report names
// every property once, the closest part and the time.
TEST_F(SafetyMonitor, MarginsNotApproachedAreReportedAsSuch) {
  scans(10);
  EXPECT_FALSE(margin("overheat-latch").approached);
  EXPECT_FALSE(margin("actuator-end").approached);
  EXPECT_TRUE(margin("element-temperature").approached);
  const std::string r = monitor_->marginReport();
  EXPECT_NE(r.find("[safety] margin overheat-latch not approached\n"), std::string::npos) << r;
  EXPECT_NE(r.find("[safety] margin element-temperature 155.000 K at 0.010 s (station 1 main "
                   "heater)\n"),
            std::string::npos)
      << r;
  size_t lines = 0;
  for (char ch : r) lines += ch == '\n';
  EXPECT_EQ(lines, twin::safety::properties().size());
}

// The margin keeps the lowest value: a later, farther approach does not replace it.
TEST_F(SafetyMonitor, AMarginKeepsTheClosestApproach) {
  station(1).thermal.state().fluidC = 100;
  scans(2);
  station(1).thermal.state().fluidC = 50;
  scans(2);
  EXPECT_DOUBLE_EQ(margin("fluid-temperature").value, 25.0);
  EXPECT_EQ(margin("fluid-temperature").timeMs, 10u);
  EXPECT_EQ(margin("fluid-temperature").where, "station 2 fluid");
}

}  // namespace
