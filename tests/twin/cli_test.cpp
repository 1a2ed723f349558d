// qelo-sim as a program: options, signals, the end of standard input, the pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/harness.h"
#include "support/subprocess.h"

namespace {

using qtest::Subprocess;

TEST(QeloSim, HelpListsTheOptions) {
  Subprocess p;
  // Each start() runs a fresh process, and --help must end it with status 0 within the 10000
  // limit.
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--help"}));
  EXPECT_EQ(p.wait(10000), 0);
  for (const char* opt :
       {"--clock", "--speed", "--serial", "--kv-dir", "--scan-ms", "--record", "--hold-port"}) {
    EXPECT_NE(p.out().find(opt), std::string::npos) << opt;
  }
}

TEST(QeloSim, RejectsBadOptionsWithAClearMessage) {
  // Each case is refused for its own reason: an unknown clock, a negative speed, a zero scan time,
  // an unknown serial kind, an unknown option and a bare word. Zero is no scan time, but --speed 0
  // is accepted, as the virtual clock test shows.
  const std::vector<std::vector<std::string>> cases = {
      {"--clock", "sundial"}, {"--speed", "-1"}, {"--scan-ms", "0"},
      {"--serial", "usb"},    {"--bogus"},       {"stray"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {QELO_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Subprocess p;
    ASSERT_TRUE(p.start(argv));
    // Status 2 separates a refused command line from the 0 of a normal stop.
    EXPECT_EQ(p.wait(10000), 2) << args[0];
    EXPECT_NE(p.err().find("qelo-sim: "), std::string::npos) << args[0];
  }
}

// End of input is a host unplugging: the controller keeps scanning until it is stopped.
TEST(QeloSim, EndOfInputClosesOnlyTheSerialPortAndASignalStopsCleanly) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "real", "--kv-dir", kv}));
  // Standard input is closed only once the controller reports that it is starting, so the test
  // covers a running twin and not one still reading its options.
  ASSERT_TRUE(p.waitForError("controller starting", 10000)) << p.err();
  p.closeStdin();
  // Here -1 is the wanted result: the process is still running when the wait runs out. Any exit
  // status would mean that the end of input had stopped it.
  EXPECT_EQ(p.wait(1500), -1) << "the twin ended with its standard input\n" << p.err();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10000), 0) << p.err();
  EXPECT_NE(p.err().find("stopped at"), std::string::npos);
}

TEST(QeloSim, RunsForAGivenControllerTimeOnTheVirtualClock) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--run-for", "60000",
                       "--serial", "none", "--kv-dir", kv}));
  EXPECT_EQ(p.wait(60000), 0) << p.err();
  // Start-up itself takes its second of waiting for a serial host first.
  const auto at = p.err().find("stopped at ");
  ASSERT_NE(at, std::string::npos) << p.err();
  // "stopped at " is 11 characters long, so at + 11 is the first digit of the time. stoull reads
  // up to the first character that is not a digit.
  EXPECT_GE(std::stoull(p.err().substr(at + 11)), 60000u) << p.err();
}

TEST(QeloSim, OffersAPseudoTerminal) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--serial", "pty", "--kv-dir", kv}));
  ASSERT_TRUE(p.waitForError("USB serial port on /dev/", 10000)) << p.err();
  const auto at = p.err().find("/dev/");
  // The path runs from "/dev/" to the end of its line. The length is end minus start, as substr
  // takes a count and not an end position.
  const std::string path = p.err().substr(at, p.err().find('\n', at) - at);
  // O_NOCTTY keeps the opened terminal from becoming the controlling terminal of the test process.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  if (fd >= 0) close(fd);
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(10000), 0);
}

}  // namespace
