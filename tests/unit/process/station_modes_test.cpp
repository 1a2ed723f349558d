// Station modes: what each mode writes, directly and through the scan cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/channel_map.h"
#include "platform/host/expansion.h"
#include "core/process_image.h"
#include "core/station_mode_table.h"
#include "process/QELO_PROCESS.h"
#include "process_fixture.h"

namespace {

// Raw pressure count for a pressure, on the sensor's calibration line.
uint16_t pressureCode(double pressure) {
  // Inverts the calibration line, where count 16149 is pressure 0 and 17896 is 135. The added 0.5
  // rounds to the nearest count, since the cast truncates: 600 gives 23913.4 and so 23913. One
  // count is about 0.08 of pressure, which fits the 0.1 tolerance used on the reading.
  return static_cast<uint16_t>(16149 + pressure * (17896 - 16149) / 135.0 + 0.5);
}

// Stands on the bus in front of a module and keeps every output transaction the module
// receives, so that a test sees what the relays and heater drives were told in the order they
// were told it, also when a later write in the same scan takes it back.
class BusRecorder : public host::ExpansionModule {
 public:
  explicit BusRecorder(int position) : position_(position), inner_(host::expansionAt(position)) {
    host::expansionAttach(position_, this);
  }
  ~BusRecorder() override { host::expansionAttach(position_, inner_); }
  BusRecorder(const BusRecorder&) = delete;
  BusRecorder& operator=(const BusRecorder&) = delete;

  int typeCode() const override { return inner_->typeCode(); }
  bool answers() const override { return inner_->answers(); }
  void reset() override { inner_->reset(); }
  bool configureChannel(uint8_t ch, uint8_t function) override {
    return inner_->configureChannel(ch, function);
  }
  bool readAdc(uint8_t ch, uint16_t* code) override { return inner_->readAdc(ch, code); }
  bool writeDac(uint8_t ch, uint16_t code) override {
    dacWrites.push_back({ch, code});
    return inner_->writeDac(ch, code);
  }
  bool writePwm(uint8_t ch, uint32_t periodUs, uint32_t pulseUs) override {
    return inner_->writePwm(ch, periodUs, pulseUs);
  }
  bool writeOutputs(uint8_t image) override {
    images.push_back(image);
    return inner_->writeOutputs(image);
  }
  bool readInputs(uint16_t* levels) override { return inner_->readInputs(levels); }
  bool readAnalogInput(uint8_t pin, uint16_t* raw) override {
    return inner_->readAnalogInput(pin, raw);
  }

  struct DacWrite {
    uint8_t ch;
    uint16_t code;
  };
  std::vector<uint8_t> images;
  std::vector<DacWrite> dacWrites;

 private:
  int position_;
  host::ExpansionModule* inner_;
};

class StationModeTest : public ptest::ProcessTest {
 protected:
  // Station 0 with every output it may touch at a value no mode writes.
  void presetOutputs() {
    pumpIN[0].write(33.0);
    pumpOUT[0].write(44.0);
    bypassValve[0].write(1);
    wasteValve[0].write(5.0);
    auxHeaterSSR[0].write(10.0);
    mainHeaterSSR[0].write(1);
    StartupTimer[0].Start = 7;
    lastCompute[0] = 1234;
    iTerm[0] = 2.0;
  }
};

struct ModeCase {
  const char* mode;
  // 33 and 44 are the presets, so in a row they mean that the mode leaves that pump alone. A waste
  // value of 5 is the preset too.
  double in, out;
  int bypass;
  double waste;
  bool timerRestarted;
};

const ModeCase kModes[] = {
    {"PURGE", 90, 0, 1, 5, false}, {"FLUSH", 90, 90, 1, 5, false}, {"DRAIN", 50, 100, 1, 10, false},
    {"I", 100, 44, 1, 5, false},   {"O", 33, 100, 1, 5, false},    {"V", 33, 44, 1, 10, false},
    {"STOP", 0, 0, 0, 0, true},    {"run", 0, 0, 0, 0, true},      {"PURGE ", 0, 0, 0, 0, true},
    {"PAUSE", 0, 0, 0, 0, true},   {"", 0, 0, 0, 0, true},         {"HALT", 0, 0, 0, 0, true},
};

TEST_F(StationModeTest, OutputsOfEveryStopSideMode) {
  at(50000);
  // The aux setpoint follows as 40 + 3 = 43, replacing the 77 put there before each mode.
  FluidTemperature_SETPOINT[0] = 40.0;
  Pressure_STATE[0] = 100.0;
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    presetOutputs();
    AUXHeaterTemperature_SETPOINT[0] = 77.0;
    Station_MODE[0] = c.mode;
    Do_Stop(0);
    EXPECT_EQ(pumpIN[0].speed, c.in);
    EXPECT_EQ(pumpOUT[0].speed, c.out);
    EXPECT_EQ(bypassValve[0].state, c.bypass);
    EXPECT_EQ(wasteValve[0].voltage, c.waste);
    EXPECT_EQ(StartupTimer[0].Start, c.timerRestarted ? 50000u : 7u);
    // Common to every mode: loop held reset, heaters off, aux setpoint just above the fluid's.
    EXPECT_EQ(lastCompute[0], 0u);
    EXPECT_EQ(iTerm[0], 0.0);
    EXPECT_EQ(auxHeaterSSR[0].voltage, 0.0);
    EXPECT_EQ(mainHeaterSSR[0].state, 0);
    EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], 43.0);
    EXPECT_EQ(Station_MODE[0], c.mode);
  }
}

TEST_F(StationModeTest, PurgeAndFlushStopTheInletAtMaxPressure) {
  Station_MODE[0] = "PURGE";
  Pressure_STATE[0] = 600.0;
  presetOutputs();
  Do_Stop(0);
  EXPECT_EQ(pumpIN[0].speed, 0.0);
  EXPECT_EQ(pumpOUT[0].speed, 0.0);
  Pressure_STATE[0] = 500.0;  // the limit itself counts as too high
  Do_Stop(0);
  EXPECT_EQ(pumpIN[0].speed, 0.0);
  Pressure_STATE[0] = 499.9;
  Do_Stop(0);
  EXPECT_EQ(pumpIN[0].speed, 90.0);

  Station_MODE[0] = "FLUSH";
  Pressure_STATE[0] = 500.0;  // the limit itself counts as too high
  bypassValve[0].write(0);
  Do_Stop(0);
  EXPECT_EQ(pumpIN[0].speed, 0.0);
  EXPECT_EQ(pumpOUT[0].speed, 90.0);
  EXPECT_EQ(bypassValve[0].state, 1);

  Pressure_STATE[0] = -5000.0;  // no lower limit in these modes
  Do_Stop(0);
  EXPECT_EQ(pumpIN[0].speed, 90.0);
}

TEST_F(StationModeTest, FlushAtPressure600ThroughTheScanCycle) {
  analog(0).setInputCode(0, pressureCode(600));
  runFor(1000);  // fill the pressure average
  Station_MODE[0] = "FLUSH";
  scan();
  EXPECT_NEAR(Pressure_STATE[0], 600.0, 0.1);
  EXPECT_EQ(pumpIN[0].speed, 0.0);
  EXPECT_EQ(pumpOUT[0].speed, 90.0);
  EXPECT_TRUE(digital(2).output(2));  // station 0's bypass valve
  EXPECT_EQ(analog(0).pwmPulseUs(0), 0u);
}

// Checks both the process image and what reaches analog module 0: DAC channel 4 is the waste
// valve, PWM channels 0 and 2 are the inlet and outlet pumps. DRAIN runs first so that STOP has an
// open valve and running pumps to undo.
TEST_F(StationModeTest, DrainThenStopClosesTheWasteValveAndStopsThePumps) {
  Station_MODE[0] = "DRAIN";
  scan();
  EXPECT_NEAR(analog(0).dacVolts(4), 10.0, 0.01);
  EXPECT_EQ(pumpIN[0].speed, 50.0);
  EXPECT_EQ(pumpOUT[0].speed, 100.0);
  EXPECT_GT(analog(0).pwmPulseUs(2), 0u);
  Station_MODE[0] = "STOP";
  scan();
  EXPECT_NEAR(analog(0).dacVolts(4), 0.0, 0.01);
  EXPECT_EQ(pumpIN[0].speed, 0.0);
  EXPECT_EQ(pumpOUT[0].speed, 0.0);
  EXPECT_EQ(analog(0).pwmPulseUs(0), 0u);
  EXPECT_EQ(analog(0).pwmPulseUs(2), 0u);
}

TEST_F(StationModeTest, ModesActOnTheirOwnStationOnly) {
  Station_MODE[3] = "DRAIN";
  scan();
  EXPECT_NEAR(analog(1).dacVolts(5), 10.0, 0.01);  // station 3: analog module 1, channel 5
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wasteValve[i].voltage, 0.0) << i;
}

// The mode table's flags are what the twin's campaigns and safety rules believe of each mode:
// each flag must be what one scan in the mode shows. A pressure reading of 100 pu, inside every
// limit; the purge and flush speeds at a value no other mode writes.
TEST_F(StationModeTest, EachModeDoesWhatItsTableRowSays) {
  const double kFeedSpeed = 77.0;
  PurgeSpeed_SETPOINT = kFeedSpeed;
  FlushSpeed_SETPOINT = kFeedSpeed;
  Flow_SETPOINT[0] = 40.0;
  Pressure_SETPOINT[0] = 100.0;
  analog(0).setInputCode(0, pressureCode(100));
  std::vector<std::string> texts;
  for (const modes::ModeRow& row : modes::kStationModes) texts.push_back(row.word);
  texts.push_back("HALT");  // none of the table's texts: acts as STOP
  for (const std::string& text : texts) {
    SCOPED_TRACE("mode \"" + text + "\"");
    Station_MODE[0] = "STOP";
    runFor(1000);  // every output off, the pressure average full
    Station_MODE[0] = text;
    scan();
    const bool regulates = heaterWatchdogRELAY[0].state == 1;
    const bool feeds = pumpIN[0].speed == kFeedSpeed;
    const bool pulsed = text != "STOP" && Station_MODE[0] == "STOP";
    const bool drives = pulsed || pumpIN[0].speed != 0.0 || pumpOUT[0].speed != 0.0 ||
                        bypassValve[0].state != 0 || wasteValve[0].voltage != 0.0;
    const modes::StationMode m = modes::of(text);
    const uint8_t does = m == modes::Unknown ? 0 : modes::kStationModes[m].does;
    EXPECT_EQ((does & modes::kRegulates) != 0, regulates);
    EXPECT_EQ((does & modes::kFeedsToLimit) != 0, feeds);
    EXPECT_EQ((does & modes::kPulseTest) != 0, pulsed);
    EXPECT_EQ((does & modes::kDrives) != 0, drives);
    EXPECT_EQ(modes::does(text, modes::kRegulates), regulates);
    EXPECT_EQ(modes::word(m), m == modes::Unknown ? std::string() : text);
  }
}

// Samples an output every time the clock moves, which the blocking test pulses do.
class HeaterTestModeTest : public StationModeTest {
 protected:
  std::vector<double> sampleDuringScan(double (*sample)()) {
    std::vector<double> seen;
    const uint64_t before = host::nowMs();
    times_.clear();
    const int id = host::addTimeListener([&](uint64_t) {
      seen.push_back(sample());
      times_.push_back(host::nowMs());
    });
    scan();
    host::removeTimeListener(id);
    elapsed_ = host::nowMs() - before;
    if (!seen.empty()) seen.pop_back();  // the runner's own step after the scan
    return seen;
  }
  // Each on and each off phase of a heater test lasts 500 ms: the samples come at the end of
  // each phase.
  void expectHalfPeriodsOf500Ms() {
    ASSERT_GE(times_.size(), 6u);
    for (size_t k = 1; k < 6; ++k) EXPECT_EQ(times_[k] - times_[k - 1], 500u) << "phase " << k;
  }
  uint64_t elapsed_ = 0;
  std::vector<uint64_t> times_;
};

TEST_F(HeaterTestModeTest, MainHeaterTestPulsesThreeTimesThenStops) {
  Station_MODE[1] = "MHTR";
  const std::vector<double> seen =
      sampleDuringScan([]() { return static_cast<double>(mainHeaterSSR[1].state); });
  EXPECT_EQ(seen, (std::vector<double>{1, 0, 1, 0, 1, 0}));
  expectHalfPeriodsOf500Ms();
  EXPECT_GE(elapsed_, 3000u);
  EXPECT_LT(elapsed_, 3100u);
  EXPECT_EQ(Station_MODE[1], "STOP");
  EXPECT_FALSE(digital(2).output(1));
  // The next scan is plain stop.
  StartupTimer[1].Start = 0;
  scan();
  EXPECT_NE(StartupTimer[1].Start, 0u);
}

TEST_F(HeaterTestModeTest, AuxHeaterTestPulsesThreeTimesThenStops) {
  Station_MODE[2] = "AHTR";
  const std::vector<double> seen = sampleDuringScan([]() { return auxHeaterSSR[2].voltage; });
  EXPECT_EQ(seen, (std::vector<double>{10, 0, 10, 0, 10, 0}));
  expectHalfPeriodsOf500Ms();
  EXPECT_EQ(Station_MODE[2], "STOP");
  EXPECT_NEAR(analog(1).dacVolts(6), 0.0, 0.01);
}

TEST_F(StationModeTest, HeatersAreOffAtTheEndOfEveryScanOutsideRun) {
  const char* modes[] = {"STOP", "PURGE", "FLUSH", "DRAIN", "I", "O", "V", "x"};
  for (const char* m : modes) {
    SCOPED_TRACE(m);
    Station_MODE[0] = m;
    // Both heaters are switched on before each scan, so finding them off at the modules shows that
    // the scan itself did it.
    auxHeaterSSR[0].write(10.0);
    mainHeaterSSR[0].write(1);
    scan();
    EXPECT_NEAR(analog(0).dacVolts(6), 0.0, 0.01);
    EXPECT_FALSE(digital(2).output(0));
    EXPECT_EQ(AUXHeaterTemperature_SETPOINT[0], 3.0);
  }
}

// A stopped station's heaters get no power: the relays must never be told "on", not even for
// the moment between two writes of one scan (a solid-state relay told on switches at the next
// zero crossing of the mains, whatever follows a few transactions later). Every station in the
// same stop-side mode, with cold fluid below a hot setpoint, and both heater outputs found on
// when the mode begins.
TEST_F(StationModeTest, AStoppedStationsHeaterDrivesAreNeverToldOn) {
  const char* modes[] = {"STOP", "PURGE", "FLUSH", "DRAIN", "I", "O", "V", "HALT"};
  // Main heaters: outputs 0 (even station) and 1 (odd) of the digital modules at positions 2
  // and 3; aux heaters: channels 6 and 7 of the analog modules at positions 0 and 1.
  const uint8_t mainHeaterBits = 0x03;
  for (const char* m : modes) {
    SCOPED_TRACE(m);
    for (int s = 0; s < NUM_STATIONS; ++s) {
      FluidTemperature_SETPOINT[s] = 60.0;
      Station_MODE[s] = m;
      auxHeaterSSR[s].write(10.0);
      mainHeaterSSR[s].write(1);
    }
    BusRecorder analog0(0), analog1(1), digital2(2), digital3(3);
    scan(3);
    for (int p : {2, 3}) {
      // The image carries both stations of the module: each heater bit may only fall.
      const BusRecorder& d = p == 2 ? digital2 : digital3;
      ASSERT_FALSE(d.images.empty());
      uint8_t before = mainHeaterBits;
      for (uint8_t image : d.images) {
        EXPECT_EQ(image & ~before & mainHeaterBits, 0)
            << "module " << p << ": " << int(before) << " then " << int(image);
        before = image;
      }
      EXPECT_EQ(digital(p).outputImage() & mainHeaterBits, 0) << "module " << p;
    }
    for (BusRecorder* a : {&analog0, &analog1}) {
      size_t auxWrites = 0;
      for (const BusRecorder::DacWrite& w : a->dacWrites) {
        if (w.ch != 6 && w.ch != 7) continue;
        ++auxWrites;
        EXPECT_EQ(w.code, 0) << "aux heater channel " << int(w.ch);
      }
      EXPECT_GT(auxWrites, 0u);
    }
  }
}

TEST_F(StationModeTest, StartupPhaseCountsFromTheLastStoppedScan) {
  Flow_SETPOINT[0] = 40.0;
  Pressure_SETPOINT[0] = 20.0;
  analog(0).setInputCode(0, pressureCode(20));
  runFor(2000);  // stopped, with the pressure average full
  // The clock moves on after each scan, so the last stopped scan ran one scan time before the
  // current millis(). Stopped scans keep restarting the start-up timer, and the 10000 ms count
  // from the last of them.
  const uint32_t lastStopped = millis() - scanMs_;
  Station_MODE[0] = "RUN";
  scan();
  EXPECT_EQ(pumpIN[0].speed, 40.0);
  EXPECT_EQ(pumpOUT[0].speed, 40.0);  // first step: both at the flow
  runFor(500);
  EXPECT_EQ(pumpOUT[0].speed, 10.0);  // start-up: a quarter of the flow
  while (millis() - lastStopped < 9950) scan();
  EXPECT_EQ(pumpOUT[0].speed, 10.0);
  runFor(200);
  EXPECT_NEAR(pumpOUT[0].speed, 40.0, 0.01);  // regulating, error about 0
  EXPECT_EQ(pumpIN[0].speed, 40.0);
}

TEST_F(StationModeTest, FlushStraightToRunKeepsTheBypassOpen) {
  Flow_SETPOINT[0] = 30.0;
  // Keeps the reading inside the loop's range, since RUN would otherwise stop both pumps. RUN does
  // not write the bypass valve, so it stays as FLUSH left it.
  analog(0).setInputCode(0, pressureCode(20));
  Station_MODE[0] = "FLUSH";
  runFor(1000);
  Station_MODE[0] = "RUN";
  runFor(1000);
  EXPECT_EQ(bypassValve[0].state, 1);
  EXPECT_TRUE(digital(2).output(2));
  EXPECT_EQ(pumpIN[0].speed, 30.0);
}

}  // namespace
