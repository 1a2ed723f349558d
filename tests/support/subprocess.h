// Runs qelo-sim (or any program) as a child process with pipes on its standard streams, the
// way a host talks to the twin. Two ways to read the child: polled (out() and err() keep
// everything, read whenever the caller waits), or line by line on reader threads (nothing kept;
// for runs too long to keep their output). The child is always reaped and every pipe closed, also
// when the caller forgets to stop it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace harness {

class Subprocess {
 public:
  // A line without its line end (CR LF or LF).
  using LineFn = std::function<void(const std::string& line)>;

  Subprocess() = default;
  // A child still running is killed and reaped.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Starts argv[0] (a path) with argv. False when it could not be started; *error then says why
  // (a program that cannot be run is found here, not by its exit status).
  bool start(const std::vector<std::string>& argv, std::string* error = nullptr);
  // The same, read on two threads of their own: each line of standard output goes to `onOut`,
  // each of standard error to `onErr` (either may be empty). out() and err() stay empty.
  bool start(const std::vector<std::string>& argv, LineFn onOut, LineFn onErr,
             std::string* error = nullptr);

  // Writes every byte to the child's standard input; false once it is closed or the child gone
  // (never a SIGPIPE).
  bool write(const std::string& bytes);
  void closeStdin();
  // Bytes written to the child's standard input that it has not read yet.
  size_t unreadInput() const;

  // Polled reading: reads standard output (error) until `needle` appears (true) or the
  // wall-clock timeout passes.
  bool waitForOutput(const std::string& needle, int timeoutMs);
  bool waitForError(const std::string& needle, int timeoutMs);
  // Reads what the child has written, waiting at most `timeoutMs` for the first bytes; keeps its
  // pipes from filling while the caller is busy elsewhere.
  void drain(int timeoutMs = 0) { pump(timeoutMs); }
  // Everything read so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  void signal(int sig);
  // Waits for the child to end; returns its exit status (128 + signal when killed), or -1 on
  // timeout.
  int wait(int timeoutMs);
  // Whether the child has ended (reaps it when it has).
  bool ended();
  // SIGTERM, at most `timeoutMs` for the child to end, then SIGKILL; the exit status as wait()
  // gives it. Reader threads have ended and every pipe is closed on return.
  int stop(int timeoutMs);
  pid_t pid() const { return pid_; }

 private:
  bool launch(const std::vector<std::string>& argv, std::string* error);
  void pump(int timeoutMs);
  bool reap(bool block);
  void readLines(int fd, const LineFn& fn);
  void closeAll();

  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  int wakeFd_ = -1;  // readable once the reader threads are to finish
  std::string out_, err_;
  int status_ = -1;
  std::thread outReader_, errReader_;
};

// What a program run to its end gave: its exit status (128 + signal when killed; -1 when it
// could not be started, with the reason in `error`) and everything it wrote.
struct RunResult {
  int status = -1;
  std::string out, err;
  std::string error;
};

// Runs argv with its standard input closed until it ends, at most `timeoutMs`; a program still
// running then is stopped (SIGTERM, then SIGKILL after a second).
RunResult runToEnd(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace harness

namespace qtest {
using harness::Subprocess;
}  // namespace qtest
