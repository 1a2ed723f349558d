// The twin's end of the lockstep bus: QEMU as a child process, the two mailboxes in the shared
// PSRAM file, the doorbell socket, and the command loop that serves the image's requests.
#include "twin/run/target_link.h"

#include <Arduino.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host/i2c.h"

namespace twin {
namespace {

using qbus::Reader;
using qbus::Writer;

// Waits this long for one answer of the image before it counts as gone.
const int kTargetTimeoutMs = 60000;

std::chrono::microseconds watchTime() {
  const char* v = std::getenv("QELO_TARGET_WATCH_US");
  return std::chrono::microseconds(v ? std::atol(v) : 100);
}

std::string text(Reader& r) {
  const uint32_t n = r.get<uint32_t>();
  const uint8_t* p = r.bytes(n);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

}  // namespace

QemuLink::QemuLink(std::string image)
    : image_(std::move(image)),
      watch_(watchTime()),
      countOps_(std::getenv("QELO_TARGET_OPS") != nullptr) {}

QemuLink::~QemuLink() {
  stop();
  if (psram_) ::munmap(psram_, qbus::kPsramSize);
  if (!dir_.empty()) {
    ::unlink((dir_ + "/bus").c_str());
    ::unlink((dir_ + "/psram").c_str());
    ::unlink((dir_ + "/console.log").c_str());
    ::rmdir(dir_.c_str());
  }
}

void QemuLink::printCounts(uint32_t targetSleeps) const {
  for (auto& kv : opCount_) {
    std::fprintf(stderr, "[twin] target bus operation %u: %llu\n", kv.first,
                 static_cast<unsigned long long>(kv.second));
  }
  if (!countOps_) return;
  std::fprintf(stderr,
               "[twin] target bus: the twin waited %llu times, %llu of them asleep; the "
               "target slept %u times; %llu bytes to the twin, %llu to the target\n",
               static_cast<unsigned long long>(waits_), static_cast<unsigned long long>(sleeps_),
               targetSleeps, static_cast<unsigned long long>(bytesIn_),
               static_cast<unsigned long long>(bytesOut_));
}

bool QemuLink::start() {
  if (::access(image_.c_str(), R_OK) != 0) {
    error_ = "no image " + image_ + " (build it with tools/build-target.sh or ninja qelo-target)";
    return false;
  }
  if (dir_.empty()) {
    char tmpl[] = "/tmp/qelo-target-XXXXXX";
    if (!::mkdtemp(tmpl)) return fail("cannot make a folder for the bus");
    dir_ = tmpl;
  }
  if (!mapPsram()) return false;
  const std::string sockPath = dir_ + "/bus";
  if (!listen(sockPath) || !launch(sockPath)) return false;
  pollfd p{listenFd_, POLLIN, 0};
  if (::poll(&p, 1, 20000) <= 0) return fail("QEMU did not connect to the bus" + console());
  busFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listenFd_);
  listenFd_ = -1;
  if (busFd_ < 0) return fail("cannot accept QEMU's bus connection");
  halted_ = false;
  return true;
}

bool QemuLink::listen(const std::string& sockPath) {
  ::unlink(sockPath.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 1) != 0) {
    return fail("cannot listen on " + sockPath);
  }
  return true;
}

bool QemuLink::launch(const std::string& sockPath) {
  const std::string qemu = std::getenv("QELO_QEMU") ? std::getenv("QELO_QEMU") : "qemu-system-arm";
  std::vector<std::string> args = {
      qemu,
      "-M",
      "mps2-an500",
      "-m",
      "16M",
      "-nographic",
      "-monitor",
      "none",
      "-no-reboot",
      "-object",
      "memory-backend-file,id=psram,size=16M,share=on,mem-path=" + dir_ + "/psram",
      "-machine",
      "memory-backend=psram",
      "-chardev",
      "socket,id=bus,path=" + sockPath,
      "-serial",
      "file:" + dir_ + "/console.log",
      "-serial",
      "chardev:bus",
      "-kernel",
      image_};
  // The image's static constructors read the clock at power-up: the mailbox holds it then.
  // Both sides count their messages from 0 again.
  std::memset(psram_, 0, 2 * qbus::kMailboxSize);
  seq_ = seenTwin_ = 0;
  toTarget().millis = bootMillis_ = ::millis();
  pid_ = ::fork();
  if (pid_ < 0) return fail("cannot start " + qemu);
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // QEMU ends with the twin, however the twin ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "[twin] cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  return true;
}

void QemuLink::stop() {
  if (busFd_ >= 0) ::close(busFd_);
  busFd_ = -1;
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

bool QemuLink::command(uint32_t cmd, const std::function<void(Writer&)>& fill,
                       RequestServer& server) {
  std::lock_guard<std::recursive_mutex> lock(mtx_);
  result_.clear();
  if (busFd_ < 0 || halted_) return false;
  // Buffers per nesting depth, kept between commands.
  struct Depth {
    explicit Depth(QemuLink& l) : l_(l) {
      if (++l_.depth_ > l_.buffers_.size()) l_.buffers_.emplace_back();
    }
    ~Depth() { --l_.depth_; }
    QemuLink& l_;
  } depth(*this);
  buffers_[depth_ - 1].answer.resize(qbus::kMaxPayload);
  Writer w(toTarget().data, qbus::kMaxPayload);
  if (fill) fill(w);
  send(cmd, w.length());
  for (;;) {
    if (!waitRing()) return false;
    const qbus::Mailbox& in = toTwin();
    const uint32_t len = in.length < qbus::kMaxPayload ? in.length : qbus::kMaxPayload;
    // The batch is copied out and the answer built aside: serving a request may move the
    // clock, and a listener of the clock (the trend) may read an accessor, which is a command
    // of its own on the bus and uses both mailboxes.
    buffers_[depth_ - 1].records.assign(in.data, in.data + len);
    bytesIn_ += len;
    bool ok = false;
    uint32_t answerLength = 0;
    if (serveBatch(len, server, &ok, &answerLength)) return ok;
    if (!server.broken().empty()) {
      std::fprintf(stderr, "[twin] the target's bus went wrong: %s\n", server.broken().c_str());
      halted_ = true;
      return false;
    }
    std::memcpy(toTarget().data, buffers_[depth_ - 1].answer.data(), answerLength);
    bytesOut_ += answerLength;
    send(qbus::OpAnswer, answerLength);
  }
}

bool QemuLink::serveBatch(uint32_t len, RequestServer& server, bool* ok, uint32_t* answerLength) {
  Buffers& b = buffers_[depth_ - 1];
  Reader batch(b.records.data(), len);
  // The posted operations first, then the one that waits (or the end of the command).
  while (batch.remaining() >= 8) {
    const uint32_t op = batch.get<uint32_t>();
    const uint32_t n = batch.get<uint32_t>();
    const uint8_t* p = batch.bytes(n);
    if (!p) break;
    if (op == qbus::OpDone) {
      result_.assign(p, p + n);
      *ok = true;
      return true;
    }
    if (op == qbus::OpHalt) {
      Reader r(p, n);
      std::fprintf(stderr, "[twin] the target stopped: %s%s\n", text(r).c_str(), console().c_str());
      halted_ = true;
      *ok = false;
      return true;
    }
    if (countOps_) ++opCount_[op];
    Reader req(p, n);
    Writer aside(b.answer.data(), qbus::kMaxPayload);
    server.serve(op, req, aside);
    *answerLength = aside.length();
  }
  return false;
}

bool QemuLink::fail(const std::string& why) {
  error_ = why;
  if (errno) error_ += std::string(": ") + std::strerror(errno);
  return false;
}

std::string QemuLink::console() const {
  std::ifstream f(dir_ + "/console.log");
  std::stringstream s;
  s << f.rdbuf();
  return s.str().empty() ? "" : "; its console: " + s.str();
}

bool QemuLink::mapPsram() {
  if (psram_) return true;
  const std::string path = dir_ + "/psram";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, qbus::kPsramSize) != 0) return fail("cannot make " + path);
  void* p = ::mmap(nullptr, qbus::kPsramSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return fail("cannot map " + path);
  psram_ = static_cast<uint8_t*>(p);
  return true;
}

qbus::Mailbox& QemuLink::toTarget() {
  return *reinterpret_cast<qbus::Mailbox*>(psram_ + qbus::kToTargetOffset);
}
qbus::Mailbox& QemuLink::toTwin() {
  return *reinterpret_cast<qbus::Mailbox*>(psram_ + qbus::kToTwinOffset);
}

void QemuLink::send(uint32_t op, uint32_t length) {
  volatile qbus::Mailbox& m = toTarget();
  m.magic = qbus::kMagic;
  m.op = op;
  m.length = length;
  m.millis = ::millis();
  m.ackEpoch = host::i2cAckEpoch();
  // The message is complete before its seq says so; a target that watches the mailbox needs
  // no doorbell.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m.seq = ++seq_;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (m.asleep) ringTarget();
}

void QemuLink::ringTarget() {
  // Never waits: a full socket already holds doorbells for the target.
  const char bell = 'T';
  while (::send(busFd_, &bell, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Waits for the target's next message: watches the mailbox for a while (the target usually
// answers within microseconds), then sleeps on the doorbell, looking again every millisecond.
bool QemuLink::waitRing() {
  volatile qbus::Mailbox& in = toTwin();
  const auto start = std::chrono::steady_clock::now();
  for (unsigned turn = 1; in.seq == seenTwin_; ++turn) {
    if (turn % 256 == 0 && std::chrono::steady_clock::now() - start > watch_) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  ++waits_;
  if (in.seq == seenTwin_ && !sleepForRing(in, start)) return false;
  seenTwin_ = in.seq;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

bool QemuLink::sleepForRing(volatile qbus::Mailbox& in,
                            std::chrono::steady_clock::time_point start) {
  ++sleeps_;
  in.asleep = 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const auto deadline = start + std::chrono::milliseconds(kTargetTimeoutMs);
  while (in.seq == seenTwin_) {
    pollfd p{busFd_, POLLIN, 0};
    const int n = ::poll(&p, 1, 1);
    if (n < 0 && errno == EINTR) continue;
    bool gone = n < 0;
    if (n > 0) {
      char bells[256];
      const ssize_t got = ::read(busFd_, bells, sizeof bells);
      gone = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
    } else if (n == 0) {
      // A doorbell to a target that fell asleep just as the message came may have been
      // left out: ring again.
      if (toTarget().asleep) ringTarget();
      gone = std::chrono::steady_clock::now() > deadline;
    }
    if (gone) {
      in.asleep = 0;
      std::fprintf(stderr, "[twin] the target does not answer (QEMU gone or stuck)%s\n",
                   console().c_str());
      halted_ = true;
      return false;
    }
  }
  in.asleep = 0;
  return true;
}

}  // namespace twin
