// Bus-timed scans: each scan lasts as long as its bus traffic plus a fixed cost.
#include <Wire.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/host/clock.h"
#include "platform/host/i2c.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "support/harness.h"
#include "twin/run/scan_time.h"

namespace {

class BusTimedScans : public qtest::FirmwareTest {
 protected:
  void SetUp() override {
    qtest::FirmwareTest::SetUp();
    twin::RunnerOptions opt;
    opt.clock = host::ClockMode::Virtual;
    opt.busTimedScans = true;
    opt.scanFixedUs = 1000;
    runner_ = std::make_unique<twin::Runner>(firmware_, opt);
  }

  // Mean scan time over n scans after start-up, and the clock's advance over them.
  double meanScanUs(int n, uint64_t* advancedMs) {
    const twin::ScanStats before = runner_->scanStats();
    const uint64_t t0 = host::nowMs();
    scan(n);
    *advancedMs = host::nowMs() - t0;
    const twin::ScanStats& after = runner_->scanStats();
    return static_cast<double>(after.totalUs - before.totalUs) / (after.scans - before.scans);
  }
};

TEST_F(BusTimedScans, TheClockMovesByTheEstimatedScanTime) {
  powerUp();
  scan(200);  // past start-up transients
  uint64_t advanced = 0;
  const double mean = meanScanUs(1000, &advanced);
  EXPECT_GT(mean, 1000.0) << "module traffic adds to the fixed cost";
  EXPECT_NEAR(static_cast<double>(advanced), mean * 1000 / 1000.0, 1.0);
  EXPECT_GE(runner_->scanStats().maxUs, static_cast<uint64_t>(mean));
}

TEST_F(BusTimedScans, ModulesOffTheBusCostNothing) {
  powerUp();
  scan(200);
  uint64_t advanced = 0;
  const double withModules = meanScanUs(500, &advanced);
  for (int p = 0; p < 4; ++p) sim::machine().chain().remove(p);
  const double without = meanScanUs(500, &advanced);
  EXPECT_LT(without, withModules - 500.0);
  EXPECT_GE(without, 1000.0);
}

TEST_F(BusTimedScans, ScansStopAtTheClockLimit) {
  powerUp();
  const uint64_t limit = host::nowMs() + 7;
  runner_->setClockLimit(limit);
  scan(50);
  EXPECT_EQ(host::nowMs(), limit);
}

// A firmware whose every scan does one ADC read on analog module 0 and one 5-byte write on the
// I2C bus (a Tic 32-bit command).
class OneReadOneWrite : public twin::Firmware {
 public:
  void setup() override {}
  void loop() override {
    uint16_t code = 0;
    sim::machine().chain().analog(0)->readAdc(0, &code);
    host::i2cAccount(32, 5, 0);
  }
  bool reload() override { return false; }
  const QeloFirmwareContract* contract() const override { return nullptr; }
};

TEST(BusTimedScan, LastsItsTrafficPlusTheFixedCost) {
  host::setClockMode(host::ClockMode::Virtual);
  sim::machine().chain().setLayout(sim::defaultExpansionLayout());
  Wire.setClock(400000);
  OneReadOneWrite fw;
  twin::RunnerOptions opt;
  opt.clock = host::ClockMode::Virtual;
  opt.busTimedScans = true;
  opt.scanFixedUs = 1000;
  twin::Runner runner(fw, opt);
  const uint64_t t0 = host::nowMs();
  for (int n = 0; n < 100; ++n) runner.scan();
  // One scan: 1000 us fixed + 550 us for the ADC read (module maker's figure) + 140 us on the
  // wire (400 kHz: 2.5 us a bit; start + (address + 5 bytes) x 9 bits + stop = 56 bits).
  EXPECT_EQ(runner.scanStats().totalUs, 100u * 1690u);
  EXPECT_EQ(runner.scanStats().maxUs, 1690u);
  EXPECT_EQ(host::nowMs() - t0, 169u);  // 100 scans of 1.69 ms
}

TEST(ExpansionBusTime, CountsEachKindOfTransaction) {
  sim::machine().chain().setLayout(sim::defaultExpansionLayout());
  sim::AnalogModule& analog = *sim::machine().chain().analog(1);
  sim::DigitalModule& digital = *sim::machine().chain().digital(2);
  struct Case {
    const char* what;
    std::function<void()> transaction;
    uint64_t us;  // the module maker's figure on the 400 kHz expansion bus
  } cases[] = {
      {"ADC read",
       [&] {
         uint16_t c = 0;
         analog.readAdc(0, &c);
       },
       550},
      {"DAC write", [&] { analog.writeDac(4, 100); }, 560},
      {"PWM write", [&] { analog.writePwm(8, 20000, 10000); }, 700},
      {"all digital inputs",
       [&] {
         uint16_t l = 0;
         digital.readInputs(&l);
       },
       580},
      {"analog input of a digital module",
       [&] {
         uint16_t r = 0;
         digital.readAnalogInput(0, &r);
       },
       600},
      // No figure stated: taken as one DAC write.
      {"channel configuration", [&] { analog.configureChannel(4, 0); }, 560},
      {"digital output image", [&] { digital.writeOutputs(1); }, 560},
  };
  for (const Case& c : cases) {
    const uint64_t before = twin::expansionBusTimeNs();
    c.transaction();
    EXPECT_EQ(twin::expansionBusTimeNs() - before, 1000 * c.us) << c.what;
  }
}

}  // namespace
