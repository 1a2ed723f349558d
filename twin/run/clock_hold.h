// A driver's hold on the virtual clock, over a loopback TCP port of its own: the driver writes
// a controller time in ms per line; scans run the clock up to it and no further, and once the
// clock stands there the twin writes the time back as a line. Scans go on while the clock
// stands, so the controller still takes input; the driver sends what it wants at that moment,
// then the next time. Lines queue; a driver that disconnects lifts the hold. One driver at a
// time; everything happens on the runner's thread, with a system call only while the clock
// stands, no driver is connected, or the driver has not yet sent its first time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace twin {

class ClockHold {
 public:
  ~ClockHold() { close(); }
  // Listens on 127.0.0.1:port (0: a free port). False with the system's reason.
  bool open(int port, std::string* error);
  int port() const { return port_; }
  void close();

  // Whether a driver holds the clock, and where: scans must not move it past holdMs().
  bool held() const { return !targets_.empty(); }
  uint64_t holdMs() const { return targets_.empty() ? 0 : targets_.front(); }
  // Takes a driver, answers a reached hold, reads new times. Call after each scan.
  void poll(uint64_t nowMs);
  // The clock stands on the hold with nothing new from the driver: the twin may idle.
  bool standing(uint64_t nowMs) const { return held() && nowMs >= holdMs(); }

 private:
  void accept();
  void read();
  void drop();

  int listenFd_ = -1;
  int clientFd_ = -1;
  int port_ = 0;
  unsigned idlePolls_ = 0;
  std::string partial_;
  std::deque<uint64_t> targets_;
  bool answered_ = false;  // the front target has been written back
};

}  // namespace twin
