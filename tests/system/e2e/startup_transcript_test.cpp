// What the controller writes on its USB serial port while it starts, as a host sees it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include <string>

#include "support/harness.h"
#include "support/subprocess.h"

namespace {

// Runs one twin up to its last presence line and returns everything it wrote to standard output. A
// failed start returns a message in place of the transcript, which then fails the caller's
// comparison and shows up in its output.
std::string startupTranscript(const std::vector<std::string>& extraArgs) {
  qtest::Subprocess twin;
  std::vector<std::string> argv = {QELO_SIM_PATH,
                                   "--clock",
                                   "virtual",
                                   "--speed",
                                   "1",
                                   "--serial",
                                   "stdio",
                                   "--http",
                                   "127.0.0.1:0",
                                   "--kv-dir",
                                   qtest::makeTempDir("transcript")};
  // The same test runs against the controller image on the emulated M7 (ctest label "target").
  if (const char* fw = std::getenv("QELO_E2E_FIRMWARE"))
    argv.insert(argv.end(), {"--firmware", fw});
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  if (!twin.start(argv)) return "cannot start the twin";
  // The value after "= " is left out, so a missing module (0) ends the wait just as a present one
  // (1) does.
  twin.waitForOutput("Digital 1 = ", 20000);
  twin.waitForOutput("\r\n", 100);
  twin.signal(SIGTERM);
  twin.wait(10000);
  // Read only after the signal and the wait, so it can hold text beyond the presence lines; the
  // tests therefore compare a prefix or search.
  return twin.out();
}

// One string of joined literals, in the order the lines must appear. Addresses run on from 32:
// axis n is at 31 + n, actuator n at 39 + n.
const char* const kProbeLines =
    "[QELO_STEPPER] Pololu Tic I2C stepper layer starting\r\n"
    "[QELO_STEPPER] Axis 1 Tic I2C address 32 ONLINE\r\n"
    "[QELO_STEPPER] Axis 2 Tic I2C address 33 ONLINE\r\n"
    "[QELO_STEPPER] Axis 3 Tic I2C address 34 ONLINE\r\n"
    "[QELO_STEPPER] Axis 4 Tic I2C address 35 ONLINE\r\n"
    "[QELO_STEPPER] Axis 5 Tic I2C address 36 ONLINE\r\n"
    "[QELO_STEPPER] Axis 6 Tic I2C address 37 ONLINE\r\n"
    "[QELO_STEPPER] Axis 7 Tic I2C address 38 ONLINE\r\n"
    "[QELO_STEPPER] Axis 8 Tic I2C address 39 ONLINE\r\n"
    "[QELO_STEPPER] Pololu SMC G2 I2C actuator layer starting\r\n"
    "[QELO_STEPPER] Actuator 1 SMC G2 I2C address 40 ONLINE\r\n"
    "[QELO_STEPPER] Actuator 2 SMC G2 I2C address 41 ONLINE\r\n"
    "[QELO_STEPPER] Actuator 3 SMC G2 I2C address 42 ONLINE\r\n"
    "[QELO_STEPPER] Actuator 4 SMC G2 I2C address 43 ONLINE\r\n";

TEST(StartupTranscript, FullMachine) {
  const std::string expected = std::string(kProbeLines) +
                               "[ETH] HTTP JSON mode on port 80, endpoint /json\r\n"
                               "Analog 0 = 1\r\n"
                               "Analog 1 = 1\r\n"
                               "Digital 0 = 1\r\n"
                               "Digital 1 = 1\r\n";
  const std::string out = startupTranscript({});
  // Compares from the very first byte, so stray text before or between the lines fails, while
  // later output is ignored. A transcript that is too short is compared whole and fails too.
  EXPECT_EQ(out.substr(0, expected.size()), expected);
}

TEST(StartupTranscript, MissingAndMisplacedModules) {
  // Position 1 empty, position 3 holds an analog module where a digital one belongs.
  const std::string out = startupTranscript({"--expansions", "analog,none,digital,analog"});
  const std::string expected =
      "[ETH] HTTP JSON mode on port 80, endpoint /json\r\n"
      "Analog 0 = 1\r\n"
      "Analog 1 = 0\r\n"
      "Digital 0 = 1\r\n"
      "Digital 1 = 0\r\n";
  // Searched anywhere in the output, so the probe lines ahead are not judged here, but these five
  // lines must follow each other without a gap.
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

}  // namespace
