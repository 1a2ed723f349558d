// Bus-timed scans: each scan lasts as long as its bus traffic plus a fixed cost.
#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "sim/expansion/chain.h"
#include "sim/machine/machine.h"
#include "support/harness.h"
#include "twin/scan_time.h"

namespace {

class BusTimedScans : public qtest::FirmwareTest {
 protected:
  // The base set-up comes first because the runner below is built on its firmware_. With a fixed
  // cost of 1000 us, no scan can take less than 1 ms of virtual time.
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
    // The starting totals are copied, not bound by reference, so that the scans below cannot
    // change them before the subtraction.
    const twin::ScanStats before = runner_->scanStats();
    const uint64_t t0 = host::nowMs();
    scan(n);
    *advancedMs = host::nowMs() - t0;
    const twin::ScanStats& after = runner_->scanStats();
    // Dividing the growth in time by the growth in scans leaves the start-up scans out of the
    // mean. The cast makes it a floating-point division.
    return static_cast<double>(after.totalUs - before.totalUs) / (after.scans - before.scans);
  }
};

TEST_F(BusTimedScans, TheClockMovesByTheEstimatedScanTime) {
  powerUp();
  scan(200);  // past start-up transients
  uint64_t advanced = 0;
  const double mean = meanScanUs(1000, &advanced);
  EXPECT_GT(mean, 1000.0) << "module traffic adds to the fixed cost";
  // Mean microseconds times 1000 scans, divided by 1000, gives milliseconds: a mean of 1500 us
  // should move the clock by 1500 ms. The tolerance of 1 covers the part of a millisecond that
  // nowMs() cannot show.
  EXPECT_NEAR(static_cast<double>(advanced), mean * 1000 / 1000.0, 1.0);
  EXPECT_GE(runner_->scanStats().maxUs, static_cast<uint64_t>(mean));
}

TEST_F(BusTimedScans, ModulesOffTheBusCostNothing) {
  powerUp();
  scan(200);
  uint64_t advanced = 0;
  const double withModules = meanScanUs(500, &advanced);
  // Both means come from the same runner, so the drop can only come from the removed modules. It
  // must exceed 500 us a scan, while the fixed 1000 us stays.
  for (int p = 0; p < 4; ++p) sim::machine().chain().remove(p);
  const double without = meanScanUs(500, &advanced);
  EXPECT_LT(without, withModules - 500.0);
  EXPECT_GE(without, 1000.0);
}

TEST_F(BusTimedScans, ScansStopAtTheClockLimit) {
  powerUp();
  // Fifty scans of at least 1 ms each would go far past a limit 7 ms ahead, so the clock has to be
  // held exactly at the limit.
  const uint64_t limit = host::nowMs() + 7;
  runner_->setClockLimit(limit);
  scan(50);
  EXPECT_EQ(host::nowMs(), limit);
}

TEST(ExpansionBusTime, CountsEachKindOfTransaction) {
  sim::machine().chain().setLayout(sim::defaultExpansionLayout());
  // The bus time is a running total, so only its growth over the three calls counts.
  const uint64_t before = twin::expansionBusTimeNs();
  uint16_t code = 0;
  sim::machine().chain().analog(0)->readAdc(0, &code);
  sim::machine().chain().analog(1)->writePwm(8, 20000, 10000);
  sim::machine().chain().digital(2)->writeOutputs(1);
  const twin::ExpansionCosts c;
  // One ADC read, one PWM write and one output image are charged once each. The costs are in
  // microseconds and the total in nanoseconds, hence the factor of 1000.
  EXPECT_EQ(twin::expansionBusTimeNs() - before, 1000ull * (c.readUs + c.pwmUs + c.outputImageUs));
}

}  // namespace
