// The twin started with an expansion module missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace qtest {
namespace {

struct TwinRun {
  // Stays -1 when the pipes cannot be made; WIFEXITED is false for that value, so a test stops at
  // its first assertion.
  int status = -1;
  std::string out, err;
};

// Runs qelo-sim with its standard input held open until it exits.
TwinRun runTwin(const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  TwinRun r;
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals go once they are duplicated onto 0, 1 and 2; a child still holding in[1] would
    // keep its own input from ever ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> argv;
    std::string path = QELO_SIM_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only if execv fails; _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers.
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Both outputs are small: read one after the other.
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, n);
  while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, n);
  waitpid(pid, &r.status, 0);
  // Closed after the wait, so the child does not meet the end of its input while running.
  close(in[1]);
  close(out[0]);
  close(err[0]);
  return r;
}

TEST(Twin, StartedWithAModuleMissingShowsItAbsentAndKeepsRunning) {
  const std::string kv = makeTempDir("twin-kv");
  TwinRun r = runTwin({"--clock", "virtual", "--speed", "0", "--run-for", "30000", "--kv-dir", kv,
                       "--expansions", "analog,none,digital,digital"});
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  // The list fills the slots in order: its second entry, none, gives the 0 for Analog 1, and the
  // other three read 1.
  EXPECT_NE(r.out.find("Analog 0 = 1\r\nAnalog 1 = 0\r\nDigital 0 = 1\r\nDigital 1 = 1\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("stopped at 30000 ms"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("watchdog expired"), std::string::npos) << r.err;
}

TEST(Twin, RejectsAnUnknownModuleKind) {
  TwinRun r = runTwin({"--expansions", "analog,relay"});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 2);
  EXPECT_NE(r.err.find("relay"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qtest
