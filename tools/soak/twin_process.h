// One qelo-sim child for the soak driver: its serial port on pipes, the ports it logs, its memory.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soak {

class TwinProcess {
 public:
  // Called on the reader thread for every line the controller writes on its serial port.
  using LineFn = std::function<void(const std::string& line)>;

  ~TwinProcess();
  // Starts `sim` with `args`; false with the system's reason.
  bool start(const std::string& sim, const std::vector<std::string>& args, LineFn onSerial,
             std::string* error);
  // Waits until the controller is up and both loopback ports (HTTP, clock hold) are known.
  bool waitStarted(double timeoutS);
  int httpPort() const { return httpPort_; }
  int holdPort() const { return holdPort_; }

  // Writes a line (a line end is added) to the controller's serial port.
  bool send(const std::string& line);
  long rssKb() const;
  // SIGTERM, then the exit status (a signal counts as failure: -1).
  int stop(double timeoutS);
  // The twin's last messages, for a failure report.
  std::string recentMessages() const;

 private:
  void readSerial();
  void readMessages();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  LineFn onSerial_;
  std::thread serialReader_, messageReader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ethernetUp_ = false;
  int httpPort_ = 0, holdPort_ = 0;
  std::deque<std::string> recent_;
};

}  // namespace soak
