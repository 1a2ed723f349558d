// The serial link: a command line out, then the reply that answers it picked out of whatever the
// port carries. The port also carries the controller's console lines, the replies to commands
// that came over HTTP (every reply goes to the serial port too) and a restarted controller's
// start-up lines; a settings line gets no reply at all. So a report's reply is the first object
// that holds exactly the report's keys, and everything else is told as a notice.
#include "commission/record/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace record {
namespace {

using Clock = std::chrono::steady_clock;

// The line the controller prints once its start-up has brought up the HTTP endpoint.
const char kStartupLine[] = "[ETH] HTTP JSON mode on port 80";

int msLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class SerialLink : public Link {
 public:
  explicit SerialLink(std::string device) : device_(std::move(device)) {}
  ~SerialLink() override { closePort(); }
  std::string name() const override { return "serial:" + device_; }

  Exchange send(const std::string& line, const Want& want, int timeoutMs) override {
    Exchange x;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (fd_ < 0 && !openPort(&x.error)) return x;
    // What came before this line answers something else.
    if (!readAvailable(nullptr, nullptr, &x.error)) return x;
    const std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        const int left = msLeft(deadline);
        if (left == 0 || poll(&p, 1, left) == 0) {
          x.error =
              "the serial port takes no more bytes (timeout " + std::to_string(timeoutMs) + " ms)";
          return x;
        }
        continue;
      }
      x.error = std::string("writing to the serial port: ") + std::strerror(errno);
      closePort();
      return x;
    }
    x.sent = true;
    if (want.kind != Want::Kind::Report) {
      x.ok = readAvailable(nullptr, nullptr, &x.error);
      return x;
    }
    bool got = false;
    for (;;) {
      if (!readAvailable(&want, &got, &x.error)) return x;
      if (got) break;
      const int left = msLeft(deadline);
      if (left == 0) {
        x.error = "no reply (timeout " + std::to_string(timeoutMs) + " ms)";
        return x;
      }
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, left);
      if (r < 0 && errno != EINTR) {
        x.error = std::string("waiting on the serial port: ") + std::strerror(errno);
        closePort();
        return x;
      }
    }
    x.ok = true;
    x.reply = reply_;
    return x;
  }

 private:
  bool openPort(std::string* error) {
    fd_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot open " + device_ + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
      *error = device_ + " is not a serial port: " + std::strerror(errno);
      closePort();
      return false;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
      *error = "cannot set " + device_ + " to 115200 8N1: " + std::strerror(errno);
      closePort();
      return false;
    }
    pending_.clear();
    return true;
  }

  void closePort() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Reads what the port holds now and handles each whole line; with `want`, sets *got (and
  // reply_) at the first line that answers it, leaving the rest for the next call.
  bool readAvailable(const Want* want, bool* got, std::string* error) {
    for (;;) {
      if (want && takeLines(*want, got) && *got) return true;
      if (!want) takeLines(Want(), nullptr);
      // Raw mode without a minimum count: read() gives 0 when nothing waits, so the port's end
      // is told by poll (a hang-up) or by EIO.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) < 0) {
        if (errno == EINTR) continue;
        *error = std::string("waiting on the serial port: ") + std::strerror(errno);
        closePort();
        return false;
      }
      if (!(p.revents & POLLIN)) {
        if (!(p.revents & (POLLHUP | POLLERR | POLLNVAL))) return true;
        *error = "the serial port went away (hang-up)";
        closePort();
        return false;
      }
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        pending_.append(buf, static_cast<size_t>(n));
        if (pending_.size() > (1u << 20)) {
          // A line that never ends is no reply of the controller's.
          pending_.clear();
          notice(Notice::Kind::Other, "over 1 MB without a line end dropped");
        }
        continue;
      }
      if (n == 0 || errno == EAGAIN || errno == EINTR) return true;
      // EIO: the device went away (a pseudo-terminal whose twin ended, a USB port unplugged or
      // re-enumerating after a restart).
      *error = std::string("the serial port went away: ") + std::strerror(errno);
      closePort();
      return false;
    }
  }

  // Handles the whole lines of pending_ up to the one that answers `want`; true when it did.
  bool takeLines(const Want& want, bool* got) {
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line[0] == '{' || line == "null") {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (got && want.kind == Want::Kind::Report && answers(j, want)) {
          reply_ = line;
          *got = true;
          return true;
        }
        // A reply to something else (a command over HTTP, a plan's GET).
        continue;
      }
      if (line.compare(0, sizeof kStartupLine - 1, kStartupLine) == 0) {
        notice(Notice::Kind::Restart, "start-up line on the serial port: " + line);
      } else {
        notice(Notice::Kind::Console, line);
      }
    }
    return false;
  }

  static bool answers(const nlohmann::json& j, const Want& want) {
    if (!j.is_object() || j.size() != want.keys.size()) return false;
    for (const std::string& k : want.keys) {
      if (!j.contains(k)) return false;
    }
    return true;
  }

  std::string device_;
  int fd_ = -1;
  std::string pending_;
  std::string reply_;
};

}  // namespace

std::unique_ptr<Link> makeSerialLink(const std::string& device) {
  return std::unique_ptr<Link>(new SerialLink(device));
}

}  // namespace record
