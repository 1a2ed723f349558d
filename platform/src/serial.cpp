#include "platform/host/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Arduino.h"

namespace host {
namespace {

std::shared_ptr<SerialBackend>& current() {
  static std::shared_ptr<SerialBackend> backend = std::make_shared<MemorySerial>();
  return backend;
}

// The port as the core's Serial uses it, a byte at a time: a plain pointer to the backend that
// current() owns, so that a byte costs neither a reference count nor a guard check.
SerialBackend* portCache = nullptr;

// Reads from a non-blocking descriptor into a small buffer; end of input closes the port.
class FdReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  bool eof() const { return eof_; }
  // The descriptor is read only once what was read before is taken: a read per byte would cost
  // a system call per byte.
  int available() {
    if (buf_.empty()) fill();
    return static_cast<int>(buf_.size());
  }
  int readByte() {
    if (buf_.empty()) fill();
    if (buf_.empty()) return -1;
    int b = buf_.front();
    buf_.pop_front();
    return b;
  }

 protected:
  virtual bool treatErrorAsHangup() const { return false; }
  void fill() {
    if (eof_ || fd_ < 0 || buf_.size() >= 4096) return;
    uint8_t tmp[512];
    ssize_t n = ::read(fd_, tmp, sizeof tmp);
    if (n > 0) {
      buf_.insert(buf_.end(), tmp, tmp + n);
    } else if (n == 0) {
      onEof();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      if (treatErrorAsHangup()) {
        hungUp_ = true;
      } else {
        onEof();
      }
    }
  }
  virtual void onEof() { eof_ = true; }

  int fd_;
  bool eof_ = false;
  bool hungUp_ = false;
  std::deque<uint8_t> buf_;
};

class StdioSerial : public SerialBackend, FdReader {
 public:
  StdioSerial() : FdReader(STDIN_FILENO) {
    int fl = fcntl(STDIN_FILENO, F_GETFL);
    if (fl >= 0) fcntl(STDIN_FILENO, F_SETFL, fl | O_NONBLOCK);
  }
  ~StdioSerial() override { flush(); }
  bool isOpen() override {
    flush();
    if (buf_.empty()) fill();
    return !eof();
  }
  int available() override {
    flush();
    return FdReader::available();
  }
  int readByte() override { return FdReader::readByte(); }
  // The firmware prints a byte at a time; whole lines go out in one write, and the start of a
  // line (a prompt) the next time the firmware looks at its input, which every scan does.
  void writeBytes(const uint8_t* data, size_t size) override {
    // The host has gone: output is lost, as on an unplugged port (unless a host is held there).
    if (eof() && !held_) return;
    out_.append(reinterpret_cast<const char*>(data), size);
    if (out_.size() >= 4096 || std::memchr(data, '\n', size)) flush();
  }
  int pollFd() override {
    flush();
    return eof() ? -1 : STDIN_FILENO;
  }
  void holdOpen(bool held) override { held_ = held; }

 private:
  void flush() {
    const char* data = out_.data();
    size_t size = out_.size();
    while (size > 0) {
      ssize_t n = ::write(STDOUT_FILENO, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    out_.clear();
  }

  std::string out_;
  bool held_ = false;
};

// The master side of a pseudo-terminal. The port counts as open while a program holds the
// slave side open; the master reports a hang-up otherwise.
class PtySerial : public SerialBackend, FdReader {
 public:
  explicit PtySerial(int master) : FdReader(master) {}
  ~PtySerial() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool isOpen() override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
  }
  int available() override { return isOpen() ? FdReader::available() : 0; }
  int readByte() override { return isOpen() ? FdReader::readByte() : -1; }
  void writeBytes(const uint8_t* data, size_t size) override {
    if (!isOpen()) return;
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;  // terminal not reading: drop rather than stall the scan cycle
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  int pollFd() override { return isOpen() ? fd_ : -1; }  // a hung-up master polls ready

 protected:
  bool treatErrorAsHangup() const override { return true; }
  void onEof() override {}  // a terminal closing is not the end: another may open it
};

}  // namespace

void setSerialBackend(std::shared_ptr<SerialBackend> backend) {
  current() = backend ? std::move(backend) : std::make_shared<MemorySerial>();
  portCache = current().get();
}

std::shared_ptr<SerialBackend> serialBackend() {
  return current();
}

namespace {

SerialBackend& port() {
  if (!portCache) portCache = current().get();
  return *portCache;
}

}  // namespace

std::shared_ptr<SerialBackend> makeStdioSerial() {
  return std::make_shared<StdioSerial>();
}

std::shared_ptr<SerialBackend> makePtySerial(std::string* devicePath, std::string* error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  const char* name = nullptr;
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !(name = ptsname(master))) {
    if (error) *error = std::strerror(errno);
    if (master >= 0) ::close(master);
    return nullptr;
  }
  if (devicePath) *devicePath = name;
  return std::make_shared<PtySerial>(master);
}

int MemorySerial::available() {
  std::lock_guard<SpinLock> l(mtx_);
  return open_ ? static_cast<int>(in_.size()) : 0;
}

int MemorySerial::readByte() {
  std::lock_guard<SpinLock> l(mtx_);
  if (!open_ || in_.empty()) return -1;
  int b = in_.front();
  in_.pop_front();
  return b;
}

void MemorySerial::writeBytes(const uint8_t* data, size_t size) {
  std::lock_guard<SpinLock> l(mtx_);
  if (!open_) return;
  // Replies arrive a byte at a time.
  if (size == 1) {
    out_.push_back(static_cast<char>(data[0]));
  } else {
    out_.append(reinterpret_cast<const char*>(data), size);
  }
}

void MemorySerial::inject(const std::string& bytes) {
  std::lock_guard<SpinLock> l(mtx_);
  in_.insert(in_.end(), bytes.begin(), bytes.end());
}

std::string MemorySerial::output() const {
  std::lock_guard<SpinLock> l(mtx_);
  return out_;
}

std::string MemorySerial::takeOutput() {
  std::lock_guard<SpinLock> l(mtx_);
  std::string s;
  s.swap(out_);
  return s;
}

}  // namespace host

namespace arduino {

void UART::begin(unsigned long) {}
void UART::end() {}
UART::operator bool() {
  return host::port().isOpen();
}
int UART::available() {
  return host::port().available();
}
int UART::read() {
  return host::port().readByte();
}
int UART::peek() {
  return -1;
}
size_t UART::write(const uint8_t* buffer, size_t size) {
  host::port().writeBytes(buffer, size);
  return size;
}

}  // namespace arduino

arduino::UART Serial;
