// Controller pace on the real clock: each scan lasts its bus-timed estimate, measured on a wall
// clock the test holds, so no wall-clock time is asserted.
#include <gtest/gtest.h>

#include <vector>

#include "support/harness.h"

namespace {

// Wall time that moves only when the runner sleeps, or when the test says so.
class HeldClock : public twin::WallClock {
 public:
  uint64_t nowUs() override { return now; }
  void sleepUntilUs(uint64_t us) override {
    sleeps.push_back(us);
    if (us > now) now = us;
  }
  uint64_t now = 5000000;
  std::vector<uint64_t> sleeps;
};

class ControllerPace : public qtest::FirmwareTest {
 protected:
  void SetUp() override {
    qtest::FirmwareTest::SetUp();
    twin::RunnerOptions opt;
    opt.clock = host::ClockMode::Real;
    opt.pace = twin::Pace::Controller;
    opt.scanFixedUs = 1000;
    runner_ = std::make_unique<twin::Runner>(firmware_, opt);
    runner_->setWallClock(&wall_);
  }

  // One scan: its estimate and the wall time it took.
  void scanOnce(uint64_t* estimateUs, uint64_t* wallUs) {
    const uint64_t total = runner_->scanStats().totalUs;
    const uint64_t t0 = wall_.now;
    runner_->scan();
    *estimateUs = runner_->scanStats().totalUs - total;
    *wallUs = wall_.now - t0;
  }

  HeldClock wall_;
};

TEST_F(ControllerPace, EachScanLastsItsEstimate) {
  powerUp();
  uint64_t estimate = 0, took = 0;
  scanOnce(&estimate, &took);  // the first scan starts the pace
  bool busTraffic = false;
  for (int i = 0; i < 300; ++i) {
    scanOnce(&estimate, &took);
    ASSERT_EQ(took, estimate) << "scan " << i;
    ASSERT_GE(estimate, 1000u);
    if (estimate > 1000) busTraffic = true;
  }
  EXPECT_TRUE(busTraffic) << "module traffic lengthens some scans beyond the fixed cost";
  EXPECT_EQ(runner_->scanStats().scans, 301u);
}

TEST_F(ControllerPace, AScanTheHostRanLateIsNotMadeUpWithShortOnes) {
  powerUp();
  uint64_t estimate = 0, took = 0;
  for (int i = 0; i < 20; ++i) scanOnce(&estimate, &took);
  // The host stalls for 50 ms inside a scan: that scan ends late, with no sleep.
  const size_t sleepsBefore = wall_.sleeps.size();
  wall_.now += 50000;
  const uint64_t stalledEnd = wall_.now;
  runner_->scan();
  EXPECT_EQ(wall_.sleeps.size(), sleepsBefore);
  EXPECT_EQ(wall_.now, stalledEnd);
  // The scans after it keep their full length from there.
  for (int i = 0; i < 20; ++i) {
    scanOnce(&estimate, &took);
    ASSERT_EQ(took, estimate) << "scan " << i;
  }
}

TEST_F(ControllerPace, TheHostPaceLeavesTheWallClockAlone) {
  twin::RunnerOptions opt;
  opt.clock = host::ClockMode::Real;
  opt.scanMs = 1;
  runner_ = std::make_unique<twin::Runner>(firmware_, opt);
  runner_->setWallClock(&wall_);
  powerUp();
  for (int i = 0; i < 5; ++i) runner_->scan();
  EXPECT_TRUE(wall_.sleeps.empty());
  // No estimate: each scan counts the host's own time for it, none here, as this wall clock
  // stands still.
  EXPECT_EQ(runner_->scanStats().scans, 5u);
  EXPECT_EQ(runner_->scanStats().totalUs, 0u);
}

}  // namespace
