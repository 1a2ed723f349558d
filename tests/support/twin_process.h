// qelo-sim as a child process: started with the caller's options, its serial port (--serial stdio)
// on its standard streams, the loopback ports it opens read from the lines it prints, stopped and
// reaped at the end. The tests read it polled; the soak driver line by line on threads.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace harness {

// The loopback ports a twin names in its messages (0: not named).
struct TwinPorts {
  int http = 0;     // the controller's HTTP port ("... is served on 127.0.0.1:N")
  int control = 0;  // the control endpoint ("control endpoint on http://127.0.0.1:N")
  int hold = 0;     // the clock hold ("clock hold on 127.0.0.1:N")
};
// The ports named on the complete lines of `messages`; the last of each kind (a restarted
// controller opens its port anew).
TwinPorts twinPorts(const std::string& messages);
// Folds one complete message line into `ports`.
void notePorts(const std::string& line, TwinPorts* ports);

class TwinProcess {
 public:
  using LineFn = Subprocess::LineFn;

  TwinProcess() = default;
  ~TwinProcess() { stop(10000); }
  TwinProcess(const TwinProcess&) = delete;
  TwinProcess& operator=(const TwinProcess&) = delete;

  // Starts the program `sim` with `args`; read polled (serial(), messages()). False with *error.
  bool start(const std::string& sim, const std::vector<std::string>& args, std::string* error);
  // Starts it with each serial line handed to `onSerial` on a reader thread; only the last
  // messages are kept (recentMessages()).
  bool start(const std::string& sim, const std::vector<std::string>& args, LineFn onSerial,
             std::string* error);
  // Waits until start-up is over: the presence lines on the serial port (when it is on the
  // standard streams), and each port the options asked for named. False with *error (also at once
  // when the twin ends meanwhile).
  bool waitStarted(int timeoutMs, std::string* error);

  // The ports named so far.
  TwinPorts ports();

  // A line (a line end is added) on the controller's serial port.
  bool send(const std::string& line);
  // Polled reading: everything on the serial port and in the twin's messages so far.
  const std::string& serial() const { return p_.out(); }
  const std::string& messages() const { return p_.err(); }
  bool waitForSerial(const std::string& needle, size_t from, int timeoutMs);
  bool waitForMessage(const std::string& needle, size_t from, int timeoutMs);
  void drain(int timeoutMs = 0) { p_.drain(timeoutMs); }
  // The last messages, for a failure report (either way of reading).
  std::string recentMessages();

  // Resident memory in kB (-1 when unknown).
  long rssKb() const;
  void signal(int sig) { p_.signal(sig); }
  int wait(int timeoutMs) { return p_.wait(timeoutMs); }
  // SIGTERM, then SIGKILL after `timeoutMs`; the exit status (128 + signal when killed; -1 when
  // never started). Reaped and every pipe closed on return.
  int stop(int timeoutMs);
  pid_t pid() const { return p_.pid(); }

 private:
  void onMessage(const std::string& line);
  // What start-up brings with these options.
  void expect(const std::vector<std::string>& args);

  Subprocess p_;
  bool threaded_ = false;
  TwinPorts wanted_;  // 1 for each port the options ask for
  bool presenceWanted_ = true;
  std::mutex mutex_;  // the fields below, in threaded reading
  std::condition_variable changed_;
  bool presence_ = false;
  TwinPorts ports_;
  std::deque<std::string> recent_;
};

}  // namespace harness
