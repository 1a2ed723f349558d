// Runs qelo-sim (or any program) as a child process with pipes on its standard streams, the
// way a host talks to the twin.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qtest {

class Subprocess {
 public:
  Subprocess() = default;
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool start(const std::vector<std::string>& argv);
  void write(const std::string& bytes);
  void closeStdin();
  // Bytes written to the child's standard input that it has not read yet.
  size_t unreadInput() const;
  // Reads standard output until `needle` appears (true) or the wall-clock timeout passes.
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
  pid_t pid() const { return pid_; }

 private:
  void pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  int status_ = -1;
};

}  // namespace qtest
