// Watchdog restarts: the firmware is loaded as a module and reloaded on expiry, so every
// static returns to its power-up value while the settings store survives.
#include <gtest/gtest.h>
#include <kvstore_global_api.h>

#include <cstdint>
#include <string>

#include "platform/host/clock.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"
#include "support/harness.h"
#include "twin/run/firmware.h"
#include "twin/run/runner.h"

namespace {

// Loads the firmware as a module, drives it with a Runner on the virtual clock and looks at its
// variables through the contract table. Values are set through fw(), scans are run, and the
// restart count and the values are then compared. A restart reloads the module, so the table is
// fetched anew through fw() at each use and not kept. The key-value store lies outside the module,
// in a new directory for each test.
class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    host::setClockMode(host::ClockMode::Virtual);
    host::setSerialBackend(std::make_shared<host::MemorySerial>());
    host::setKvDirectory(qtest::makeTempDir("restart"));
    std::string error;
    fw_ = twin::loadFirmwareModule(QELO_FW_MODULE_PATH, &error);
    ASSERT_TRUE(fw_) << error;
    twin::RunnerOptions opt;
    opt.clock = host::ClockMode::Virtual;
    opt.scanMs = 10;
    runner_ = std::make_unique<twin::Runner>(*fw_, opt);
    runner_->start();
  }
  // The loaded module's table, as it is after the latest reload.
  const QeloFirmwareContract& fw() { return *fw_->contract(); }

  // Declared before runner_, so it is destroyed after the runner that was built on it.
  std::unique_ptr<twin::Firmware> fw_;
  std::unique_ptr<twin::Runner> runner_;
};

TEST_F(Restart, RebootRestartsAboutFifteenSecondsLaterWithPowerUpValues) {
  const int32_t stored = 7;
  ASSERT_EQ(kv_set("GUI_Printbar", &stored, sizeof stored, 0), MBED_SUCCESS);
  // Differs from the power-up value of 100, so the later check can tell a reload from a value that
  // merely stayed.
  fw().setPumpFlowrate(250.0);
  fw().setReboot(1);
  const uint64_t requested = host::nowMs();

  runner_->runFor(14500);
  EXPECT_EQ(runner_->restarts(), 0) << "restarted before the watchdog period ran out";
  EXPECT_EQ(fw().pumpFlowrate(), 250.0);

  // Brings the total to 15.5 s, past the whole accepted window of 15.0 to 15.1 s.
  runner_->runFor(1000);
  ASSERT_EQ(runner_->restarts(), 1);
  const uint64_t restartedAfter = runner_->lastRestartMs() - requested;
  EXPECT_GE(restartedAfter, 15000u);
  EXPECT_LE(restartedAfter, 15100u);
  EXPECT_EQ(fw().reboot(), 0);
  EXPECT_EQ(fw().pumpFlowrate(), 100.0);

  // Starts at 0, so the 7 can only come from the store.
  int32_t loaded = 0;
  EXPECT_EQ(kv_get("GUI_Printbar", &loaded, sizeof loaded, nullptr), MBED_SUCCESS);
  EXPECT_EQ(loaded, stored);
  // The restarted controller keeps scanning and refreshing its watchdog.
  runner_->runFor(40000);
  EXPECT_EQ(runner_->restarts(), 1);
}

TEST_F(Restart, RebootWithdrawnInTimeCausesNoRestart) {
  fw().setReboot(1);
  runner_->runFor(10000);
  fw().setReboot(0);
  // Together with the first 10 s this is well over two watchdog periods, so a late restart would
  // show.
  runner_->runFor(30000);
  EXPECT_EQ(runner_->restarts(), 0);
}

TEST_F(Restart, ClearMemoryErasesTheStoreOnTheNextScanOnly) {
  const double v = 2.5;
  ASSERT_EQ(kv_set("Pressure1_SETPOINT", &v, sizeof v, 0), MBED_SUCCESS);
  fw().setPumpFlowrate(250.0);
  fw().setClearMemory(1);
  // One scan must both erase the store and reset the request flag, so the erase is not repeated.
  runner_->scan();
  EXPECT_EQ(fw().clearMemory(), 0);
  double out = 0;
  EXPECT_EQ(kv_get("Pressure1_SETPOINT", &out, sizeof out, nullptr), MBED_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(fw().pumpFlowrate(), 250.0) << "values in memory stay until the next start";
}

}  // namespace
