// The shared child process and twin process: started, read either way, stopped and reaped, with
// nothing left behind. Small shell programs stand in for the twin where only its printed lines
// matter.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/twin_process.h"

namespace {

const int kWaitMs = 20000;  // only turns a hang into a failure

// The count includes the dot entries and the descriptor opendir itself holds, so the number means
// something only against another call: the tests take one before and one after and expect them
// equal. A directory that cannot be opened counts as 0.
int openFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

// waitpid gives 0 for a child still running and its pid for one that has ended but was not
// collected. ECHILD comes back only when the pid is no child of this process any more, so true
// means the status was collected before this call.
bool reaped(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Subprocess, AProgramThatCannotRunIsRefusedAtStartWithItsReason) {
  const int before = openFds();
  harness::Subprocess p;
  std::string why;
  // The failed exec must come back through start itself, with the system's reason, and not later
  // as an exit status of a child that seemed to start.
  EXPECT_FALSE(p.start({"/nonexistent/qelo-sim", "--help"}, &why));
  EXPECT_EQ(why, "cannot run /nonexistent/qelo-sim: No such file or directory");
  // Counted while p is still in scope, so the failed start has to close its own pipes and cannot
  // leave that to the destructor.
  EXPECT_EQ(openFds(), before);
}

TEST(Subprocess, ReadsBothStreamsPolledAndLeavesNothingBehind) {
  const int before = openFds();
  // Kept outside the block so that the child can still be looked up once its Subprocess is
  // destroyed.
  pid_t pid;
  {
    harness::Subprocess p;
    // The shell blocks in read until the line below arrives, so the write cannot meet a child that
    // has already gone. Status 3 tells the script's own end from an ordinary shell failure.
    ASSERT_TRUE(p.start({"/bin/sh", "-c", "read x; echo \"got $x\"; echo oops >&2; exit 3"}));
    pid = p.pid();
    EXPECT_TRUE(p.write("line\n"));
    EXPECT_EQ(p.wait(kWaitMs), 3);
    EXPECT_EQ(p.out(), "got line\n");
    EXPECT_EQ(p.err(), "oops\n");
  }
  EXPECT_TRUE(reaped(pid));
  // The same count as before the block shows that nothing stayed open once the object went out of
  // scope.
  EXPECT_EQ(openFds(), before);
}

// A program run to its end: its status and both streams, however it ends.
TEST(Subprocess, RunToEndGivesStatusAndStreamsHoweverTheProgramEnds) {
  const struct {
    const char* what;
    std::vector<std::string> argv;
    int timeoutMs;
    // A program ended by a signal reports 128 plus its number, so the timeout case expects 128 +
    // 15 = 143. A program that could not be run reports -1.
    int status;
    const char* out;
    const char* err;
    // Filled only when the program could not be run. A non-zero exit or a timeout leaves it empty,
    // so callers have to look at the status as well.
    const char* error;
  } cases[] = {
      {"an exit status of its own",
       {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"},
       kWaitMs,
       3,
       "out\n",
       "err\n",
       ""},
      // Its standard input is closed: a reader of it ends at once.
      {"a program that reads its input", {"/bin/cat"}, kWaitMs, 0, "", "", ""},
      {"a program past its time",
       {"/bin/sh", "-c", "echo begun; exec sleep 30"},
       300,
       128 + SIGTERM,
       "begun\n",
       "",
       ""},
      {"a program that cannot run",
       {"/nonexistent/qelo-fit"},
       kWaitMs,
       -1,
       "",
       "",
       "cannot run /nonexistent/qelo-fit: No such file or directory"},
  };
  for (const auto& c : cases) {
    // In the timeout case the script uses exec, so sleep takes the shell's place and receives the
    // signal itself. The text printed before the timeout must still be returned.
    const harness::RunResult r = harness::runToEnd(c.argv, c.timeoutMs);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
}

TEST(Subprocess, ReadsLinesOnThreadsAndKeepsNone) {
  // Guards both vectors, because the line callbacks run on reader threads while the test holds the
  // same data.
  std::mutex m;
  std::vector<std::string> out, err;
  harness::Subprocess p;
  ASSERT_TRUE(p.start(
      {"/bin/sh", "-c", "printf 'a\\r\\nb\\n\\nc'; printf 'e1\\ne2\\n' >&2"},
      [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        out.push_back(l);
      },
      [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        err.push_back(l);
      }));
  EXPECT_EQ(p.wait(kWaitMs), 0);
  EXPECT_EQ(p.stop(kWaitMs), 0);  // the readers have ended: everything was handed over
  // The carriage return before a newline is dropped, the empty line is kept as a line, and the
  // final c is delivered although no newline follows it.
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
  // With callbacks the lines are handed over and not stored, so the collected output stays empty.
  EXPECT_EQ(p.out(), "");
}

TEST(Subprocess, AChildThatIgnoresTermIsKilledAndReaped) {
  // Both ways of reading: the reader threads must not wait on a grandchild holding the pipes.
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "polled");
    const int before = openFds();
    harness::Subprocess p;
    const std::vector<std::string> argv = {"/bin/sh", "-c",
                                           "trap '' TERM; echo ready; while :; do sleep 1; done"};
    std::mutex m;
    bool ready = false;
    if (threaded) {
      ASSERT_TRUE(p.start(
          argv,
          [&](const std::string& l) {
            std::lock_guard<std::mutex> lock(m);
            // Latches: once the line was seen, later lines cannot clear it.
            ready = ready || l == "ready";
          },
          nullptr));
    } else {
      ASSERT_TRUE(p.start(argv));
    }
    // The trap is set once "ready" is out.
    for (int i = 0; i < kWaitMs / 10; ++i) {
      // One round takes about 10 ms, so 20000 / 10 = 2000 rounds come to roughly kWaitMs. Stopping
      // before the trap is set would let TERM end the shell, and the kill would go untested.
      p.drain(10);
      std::lock_guard<std::mutex> lock(m);
      if (ready || p.out() == "ready\n") break;
      if (threaded) usleep(10000);
    }
    // Read before stop, so the check below does not depend on what pid() returns for a stopped
    // child.
    const pid_t pid = p.pid();
    // TERM is ignored, so after the 200 ms the child has to be killed: 128 + 9 = 137. Its sleep
    // can outlive it for up to a second with the pipes still open.
    EXPECT_EQ(p.stop(200), 128 + SIGKILL);
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(openFds(), before);
  }
}

TEST(Subprocess, WritingToAChildThatHasGoneFailsWithoutASignal) {
  harness::Subprocess p;
  ASSERT_TRUE(p.start({"/bin/true"}));
  // Waiting first makes sure the reading end is gone, so the write fails every time and not only
  // when the child happens to be quick.
  EXPECT_EQ(p.wait(kWaitMs), 0);
  EXPECT_FALSE(p.write("{\"GET\":\"ALL\"}\n"));  // SIGPIPE would have ended this test
  p.closeStdin();
  EXPECT_FALSE(p.write("x"));
}

TEST(Subprocess, AChildDoesNotInheritAnotherChildsPipes) {
  // A child holding another's pipe would keep that one's output open after it ended.
  auto fdsOfAChild = [] {
    harness::Subprocess p;
    p.start({"/bin/ls", "/proc/self/fd"});
    p.wait(kWaitMs);
    return p.out();
  };
  // The baseline is the list a child sees while no other child is running.
  const std::string alone = fdsOfAChild();
  harness::Subprocess other;
  ASSERT_TRUE(other.start({"/bin/cat"}));
  // cat is alive here and this process holds its pipe ends. One passed on to the new child would
  // show up as an extra entry in the list.
  EXPECT_EQ(fdsOfAChild(), alone);
  other.closeStdin();
  EXPECT_EQ(other.wait(kWaitMs), 0);
}

// Start-up lines as the twin prints them, from a shell standing in for it. The extra arguments
// after the script are the options the harness looks at.
std::vector<std::string> fakeTwin(const std::string& script, std::vector<std::string> options) {
  // With sh -c the word after the script becomes $0 and the rest its positional parameters, so the
  // options do not affect the script but are still in the arguments the harness reads.
  std::vector<std::string> args = {"-c", script, "fake-twin"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

// Ports go to standard error, serial lines to standard output. The text ends in a separator so
// that a test can append its own commands.
const char kStartup[] =
    "echo '[twin] control endpoint on http://127.0.0.1:4242' >&2; "
    "echo '[twin] clock hold on 127.0.0.1:4343' >&2; "
    "echo '[twin] controller port 80 (controller address 192.168.1.152) is served on "
    "127.0.0.1:4444' >&2; "
    "echo '[ETH] HTTP JSON mode on port 80, endpoint /json'; echo 'Digital 1 = 1'; ";

TEST(TwinProcess, StartUpEndsWithThePresenceLinesAndEveryPortAskedFor) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "polled");
    std::vector<std::string> serial;
    std::mutex m;
    harness::TwinProcess twin;
    std::string why;
    const auto args = fakeTwin(std::string(kStartup) + "read x; echo \"echo $x\"",
                               {"--control-port", "0", "--hold-port=0"});
    ASSERT_TRUE(threaded ? twin.start(
                               "/bin/sh", args,
                               [&](const std::string& l) {
                                 std::lock_guard<std::mutex> lock(m);
                                 serial.push_back(l);
                               },
                               &why)
                         : twin.start("/bin/sh", args, &why))
        << why;
    ASSERT_TRUE(twin.waitStarted(kWaitMs, &why)) << why;
    const harness::TwinPorts ports = twin.ports();
    // The line that names this port also mentions port 80; the number wanted is the one after the
    // served address.
    EXPECT_EQ(ports.http, 4444);
    EXPECT_EQ(ports.control, 4242);
    EXPECT_EQ(ports.hold, 4343);
    EXPECT_TRUE(twin.send("{}"));
    EXPECT_EQ(twin.wait(kWaitMs), 0);
    // Stopping a twin that has already ended gives the same status again. It comes before serial
    // is read without the lock.
    EXPECT_EQ(twin.stop(kWaitMs), 0);
    if (threaded) {
      EXPECT_EQ(serial.back(), "echo {}");
      EXPECT_NE(twin.recentMessages().find("clock hold on"), std::string::npos);
    } else {
      EXPECT_NE(twin.serial().find("echo {}\n"), std::string::npos);
    }
  }
}

TEST(TwinProcess, WithoutTheSerialPortOnItsStreamsStartUpEndsWithThePorts) {
  harness::TwinProcess twin;
  std::string why;
  ASSERT_TRUE(twin.start(
      "/bin/sh",
      fakeTwin("echo 'x is served on 127.0.0.1:4444' >&2; sleep 5", {"--serial", "none"}), &why))
      << why;
  ASSERT_TRUE(twin.waitStarted(kWaitMs, &why)) << why;
  EXPECT_EQ(twin.ports().http, 4444);
  // The script sleeps so that the twin is still alive after start-up; stop then has to end it with
  // TERM, 128 + 15 = 143.
  EXPECT_EQ(twin.stop(kWaitMs), 128 + SIGTERM);
}

TEST(TwinProcess, ATwinThatEndsOrNamesNoPortFailsStartUpWithItsMessages) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> options;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ends",
       "echo '[twin] cannot listen on 127.0.0.1:1' >&2; exit 2",
       {},
       "the twin ended during start-up (exit status 2)"},
      // The hold port was asked for and is never named.
      {"names no hold port",
       "echo 'x is served on 127.0.0.1:4444' >&2; echo 'Digital 1 = 1'; sleep 5",
       {"--hold-port", "0"},
       "did not finish start-up within 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TwinProcess twin;
    std::string why;
    ASSERT_TRUE(twin.start("/bin/sh", fakeTwin(c.script, c.options), &why)) << why;
    // Only the case that expects a timeout gets the short limit. The other gets the long one, so a
    // slow machine cannot turn an early end into a timeout.
    EXPECT_FALSE(
        twin.waitStarted(c.error.find("300 ms") != std::string::npos ? 300 : kWaitMs, &why));
    EXPECT_NE(why.find(c.error), std::string::npos) << why;
    // Neither expected error contains this address, but each script prints it, so finding it
    // proves that the twin's own output was added to the reason.
    EXPECT_NE(why.find("127.0.0.1:"), std::string::npos) << "the twin's messages are shown";
  }
}

TEST(TwinProcess, PortsComeFromCompleteLinesAndTheLastOneNamed) {
  struct Case {
    std::string messages;
    // 0 means no usable port was named: no line at all, a line without its newline, a number above
    // 65535 such as 99999, or text that is no number.
    int http, control, hold;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, 0},
      {"a is served on 127.0.0.1:80", 0, 0, 0},  // the line is not complete yet
      {"a is served on 127.0.0.1:8080\n", 8080, 0, 0},
      {"a is served on 127.0.0.1:1\nrestart\na is served on 127.0.0.1:2\n", 2, 0, 0},
      {"control endpoint on http://127.0.0.1:5\nclock hold on 127.0.0.1:6\n", 0, 5, 6},
      {"a is served on 127.0.0.1:99999\nclock hold on 127.0.0.1:x\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages);
    const harness::TwinPorts p = harness::twinPorts(c.messages);
    EXPECT_EQ(p.http, c.http);
    EXPECT_EQ(p.control, c.control);
    EXPECT_EQ(p.hold, c.hold);
  }
}

}  // namespace
