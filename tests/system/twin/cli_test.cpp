// qelo-sim as a program: options, signals, the end of standard input, the pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/harness.h"
#include "support/subprocess.h"

namespace {

using qtest::Subprocess;

TEST(QeloSim, HelpListsTheOptions) {
  Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--help"}));
  EXPECT_EQ(p.wait(10000), 0);
  for (const char* opt :
       {"--clock", "--speed", "--serial", "--kv-dir", "--scan-ms", "--record", "--hold-port"}) {
    EXPECT_NE(p.out().find(opt), std::string::npos) << opt;
  }
}

// The build is the commit the twin was built from (with a digest of the changes when the tree
// had any), one line, and nothing else runs: campaigns on other machines compare it with theirs.
TEST(QeloSim, VersionNamesTheCommitItWasBuiltFrom) {
  Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--version", "--serial", "stdio"}));
  EXPECT_EQ(p.wait(10000), 0);
  EXPECT_TRUE(std::regex_match(
      p.out(), std::regex("qelo-sim build ([0-9a-f]{40}(-dirty-[0-9a-f]{12})?|unknown)\n")))
      << p.out();
  EXPECT_EQ(p.err(), "");
}

// docs/options.md holds the --help text as the twin prints it, between its two markers.
TEST(QeloSim, TheOptionsPageIsTheHelpText) {
  Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--help"}));
  ASSERT_EQ(p.wait(10000), 0);
  std::ifstream in(std::string(QELO_SOURCE_DIR) + "/docs/options.md");
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string begin = "<!-- qelo-sim --help -->\n```\n", end = "```\n<!-- end -->";
  const size_t a = page.find(begin), b = page.find(end);
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(page.substr(a + begin.size(), b - a - begin.size()), p.out())
      << "docs/options.md is out of step: put the output of qelo-sim --help between its markers";
}

TEST(QeloSim, RejectsBadOptionsWithAClearMessage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--clock", "sundial"}, {"--speed", "-1"}, {"--scan-ms", "0"},
      {"--serial", "usb"},    {"--bogus"},       {"stray"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {QELO_SIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Subprocess p;
    ASSERT_TRUE(p.start(argv));
    EXPECT_EQ(p.wait(10000), 2) << args[0];
    EXPECT_NE(p.err().find("qelo-sim: "), std::string::npos) << args[0];
  }
}

// A mistake in the options is told in one line, with one hint, and nothing runs: the reason a
// speed is refused, the nearest option to a misspelt one, the system's reason for a file.
TEST(QeloSim, OptionMistakesGetTheirReasonAndOneHint) {
  const std::string kv = qtest::makeTempDir("cli");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--speed", "20"}, "qelo-sim: --speed paces the virtual clock"},
      {{"--colck", "virtual"}, "qelo-sim: unknown option --colck; did you mean --clock?"},
      {{"--serail=none"}, "unknown option --serail; did you mean --serial?"},
      {{"--machine", "/nonexistent.yaml"}, "/nonexistent.yaml: No such file or directory"},
      {{"--run-for", "ten"}, "--run-for takes a duration"},
      {{"--scan-ms", "2min"}, "--scan-ms takes a duration from 1 ms to 60 s"},
      {{"--campaign-settings", "{\"P1_SETPOINT\":0.2}"},
       "--campaign-settings goes with --campaign SEED"},
      {{"--campaign", "1", "--campaign-settings", "[0.2]"},
       "--campaign-settings is not a JSON object of settings"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QELO_SIM_PATH, "--serial", "none", "--kv-dir", kv};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Subprocess p;
    ASSERT_TRUE(p.start(argv));
    EXPECT_EQ(p.wait(10000), 2) << c.message;
    EXPECT_NE(p.err().find(c.message), std::string::npos) << c.message << "\n" << p.err();
    // An option's own mistake gets the hint; a file's is told in its one line.
    const bool file = c.args[0] == "--machine";
    EXPECT_EQ(p.err().find("qelo-sim --help lists the options.") != std::string::npos, !file)
        << p.err();
    EXPECT_EQ(std::count(p.err().begin(), p.err().end(), '\n'), file ? 1 : 2) << p.err();
  }
}

// Durations take the units of scenario files; the end is counted as they count it, from the
// end of start-up; a twin without a control endpoint says how to get the operator panel.
TEST(QeloSim, DurationsTakeUnitsAndTheEndIsWhereItWasAskedFor) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--run-for", "10s",
                       "--scan-ms", "0.02s", "--serial", "none", "--kv-dir", kv}));
  EXPECT_EQ(p.wait(60000), 0) << p.err();
  EXPECT_NE(p.err().find("[twin] stopped at 10000 ms (controller clock "), std::string::npos)
      << p.err();
  EXPECT_NE(p.err().find("no operator panel: give --control-port N"), std::string::npos) << p.err();
}

// A panel folder without its plotting library (a build without npm ci): the twin says so, and
// how to install it, when it starts.
TEST(QeloSim, SaysWhenThePanelsLibraryIsMissing) {
  const std::string dir = qtest::makeTempDir("cli-panel");
  std::ofstream(dir + "/index.html") << "<!doctype html>\n";
  Subprocess p;
  ASSERT_TRUE(
      p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--run-for", "1s", "--serial",
               "none", "--kv-dir", dir + "/kv", "--control-port", "0", "--panel-dir", dir}));
  EXPECT_EQ(p.wait(60000), 0) << p.err();
  EXPECT_NE(p.err().find("the operator panel's plotting library is missing"), std::string::npos)
      << p.err();
  EXPECT_NE(p.err().find("npm ci"), std::string::npos) << p.err();
}

// A live run logging to a file shows its controller time there, as a run with an end does.
TEST(QeloSim, ALiveRunShowsItsTimeInALog) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "virtual", "--serial", "none", "--kv-dir", kv}));
  EXPECT_TRUE(p.waitForError("[twin] controller time ", 20000)) << p.err();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10000), 0) << p.err();
}

// End of input is a host unplugging: the controller keeps scanning until it is stopped.
TEST(QeloSim, EndOfInputClosesOnlyTheSerialPortAndASignalStopsCleanly) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "real", "--kv-dir", kv}));
  ASSERT_TRUE(p.waitForError("controller starting", 10000)) << p.err();
  p.closeStdin();
  EXPECT_EQ(p.wait(1500), -1) << "the twin ended with its standard input\n" << p.err();
  p.signal(SIGTERM);
  EXPECT_EQ(p.wait(10000), 0) << p.err();
  EXPECT_NE(p.err().find("stopped at"), std::string::npos);
  // On the real clock the scan time is the host's own time for each scan: measured, not zero.
  const auto at = p.err().find("[twin] scan time mean ");
  ASSERT_NE(at, std::string::npos) << p.err();
  EXPECT_GT(std::stod(p.err().substr(at + 22)), 0.0) << p.err();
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
  EXPECT_EQ(std::stoull(p.err().substr(at + 11)), 60000u) << p.err();
}

TEST(QeloSim, OffersAPseudoTerminal) {
  Subprocess p;
  const std::string kv = qtest::makeTempDir("cli");
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--serial", "pty", "--kv-dir", kv}));
  ASSERT_TRUE(p.waitForError("USB serial port on /dev/", 10000)) << p.err();
  const auto at = p.err().find("/dev/");
  const std::string path = p.err().substr(at, p.err().find('\n', at) - at);
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  if (fd >= 0) close(fd);
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(10000), 0);
}

}  // namespace
