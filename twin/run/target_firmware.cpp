// The controller's image under qemu: driven scan by scan, its platform requests served here.
#include "twin/run/target_firmware.h"

#include <Arduino.h>
#include <Ethernet.h>
#include <OptaBlue.h>
#include <Wire.h>
#include <fcntl.h>
#include <kvstore_global_api.h>
#include <mbed.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/host/expansion.h"
#include "platform/host/i2c.h"
#include "platform/target/bus_protocol.h"

namespace twin {
namespace {

using qbus::Reader;
using qbus::Writer;

// Module handles rebuilt from what the target sent: the same fields, so the host's own stand-in
// decides everything as it does for the host firmware.
template <typename Base>
struct Handle : Base {
  // Each field is read in its own statement because the order on the wire counts: bound flag,
  // index, I2C address, type. OpOptaGet answers with its fields in this same order. An unbound
  // handle gets a null ctrl, and the type travels as 32 bits but is kept in one byte.
  explicit Handle(Reader& r) {
    const bool bound = r.get<uint8_t>() != 0;
    this->ctrl = bound ? &OptaController : nullptr;
    this->index = r.get<uint8_t>();
    this->i2c_address = r.get<uint8_t>();
    this->type = static_cast<uint8_t>(r.get<int32_t>());
  }
};

// Waits this long for one answer of the image before it counts as gone.
const int kTargetTimeoutMs = 60000;

class TargetFirmware;
// The image that the contract's functions talk to. They are plain function pointers with no room
// for an object, so one target at a time can be served through them.
TargetFirmware* gTarget = nullptr;

// Runs the image in a QEMU child process and talks to it through two mailboxes in a memory file
// that both processes map. command() sends a request and then acts as the server: the image asks
// for pins, I2C, storage or network, serve() performs that on the host's own API, and the exchange
// goes on until the image reports the command done. A one-byte doorbell on a Unix socket wakes a
// side that has stopped watching its mailbox.
class TargetFirmware : public Firmware {
 public:
  explicit TargetFirmware(std::string image) : image_(std::move(image)) {}
  ~TargetFirmware() override {
    TargetStats st;
    // The figures are asked for before stop(), while the image can still answer.
    if (stats(&st)) {
      std::fprintf(stderr,
                   "[twin] target stack high-water mark %u of %u bytes, heap peak %u bytes\n",
                   st.stackUsed, st.stackSize, st.heapPeak);
    }
    // QELO_TARGET_OPS: how often the image asked for each bus operation (bus_protocol.h codes).
    for (auto& kv : opCount_) {
      std::fprintf(stderr, "[twin] target bus operation %u: %llu\n", kv.first,
                   static_cast<unsigned long long>(kv.second));
    }
    // This relies on result_ still holding the answer to the stats command above: its first 12
    // bytes are the three figures already printed, and the next word is the target's own sleep
    // count.
    if (countOps_) {
      Reader r = resultReader();
      r.bytes(12);
      std::fprintf(stderr,
                   "[twin] target bus: the twin waited %llu times, %llu of them asleep; the "
                   "target slept %u times; %llu bytes to the twin, %llu to the target\n",
                   static_cast<unsigned long long>(waits_),
                   static_cast<unsigned long long>(sleeps_), r.get<uint32_t>(),
                   static_cast<unsigned long long>(bytesIn_),
                   static_cast<unsigned long long>(bytesOut_));
    }
    stop();
    // Another instance may have taken the pointer over in the meantime; then it must stay as it
    // is.
    if (gTarget == this) gTarget = nullptr;
    if (!dir_.empty()) {
      ::unlink((dir_ + "/bus").c_str());
      ::unlink((dir_ + "/psram").c_str());
      ::unlink((dir_ + "/console.log").c_str());
      ::rmdir(dir_.c_str());
    }
  }

  // Used for the first start and again by reload(). The folder and the memory mapping are kept
  // between runs; the socket, the process and the message counters are made new. The order
  // matters: the twin listens before QEMU is launched, since QEMU connects as the client, and the
  // mailboxes are cleared before the image can look at them.
  bool start() {
    if (::access(image_.c_str(), R_OK) != 0) {
      error_ = "no image " + image_ + " (build it with tools/build-target.sh or ninja qelo-target)";
      return false;
    }
    // mkdtemp replaces the X's in place, which is why the template is a writable array. The folder
    // survives a reload, so the paths given to QEMU stay the same.
    if (dir_.empty()) {
      char tmpl[] = "/tmp/qelo-target-XXXXXX";
      if (!::mkdtemp(tmpl)) return fail("cannot make a folder for the bus");
      dir_ = tmpl;
    }
    if (!mapPsram()) return false;
    const std::string sockPath = dir_ + "/bus";
    ::unlink(sockPath.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is 27 characters long ("/tmp/qelo-target-" and six more, then "/bus"), well inside
    // the 108 bytes that Linux gives sun_path.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 1) != 0) {
      return fail("cannot listen on " + sockPath);
    }
    // Without the variable, execvp looks for the default name along PATH.
    const std::string qemu =
        std::getenv("QELO_QEMU") ? std::getenv("QELO_QEMU") : "qemu-system-arm";
    // The order of the two -serial options decides which port is which: the first is the console,
    // written to a file that console() quotes in messages, and the second is the doorbell socket.
    // The memory backend uses the file that mapPsram() has mapped, and share=on makes each side's
    // writes visible to the other.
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
    // These match the zeroed seq fields, so waitRing() sees no message until the image writes its
    // first one, and the first command goes out with seq 1.
    seq_ = seenTwin_ = 0;
    // bootMillis_ keeps the same reading, so that setup() can tell whether the clock has moved
    // since this start.
    toTarget().millis = bootMillis_ = ::millis();
    pid_ = ::fork();
    if (pid_ < 0) return fail("cannot start " + qemu);
    if (pid_ == 0) {
      std::vector<char*> argv;
      // execvp wants pointers to non-const characters. The strings belong to args, which lives
      // until the process image is replaced.
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // QEMU ends with the twin, however the twin ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int devnull = ::open("/dev/null", O_RDWR);
      // The child reads its standard input from /dev/null, so it does not take what is typed at
      // the twin's terminal.
      if (devnull >= 0) ::dup2(devnull, 0);
      ::execvp(argv[0], argv.data());
      // Reached when execvp has failed, since on success it does not return. _exit then leaves
      // without running the parent's exit handlers a second time in the child.
      std::fprintf(stderr, "[twin] cannot run %s: %s\n", argv[0], std::strerror(errno));
      ::_exit(127);
    }
    // Allows QEMU 20 seconds to connect. The console text is added to the message because it may
    // hold what the image printed before things stopped.
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return fail("QEMU did not connect to the bus" + console());
    busFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listenFd_);
    // One connection is all the bus uses, so the listening socket goes at once; -1 keeps stop()
    // from closing the same number again.
    listenFd_ = -1;
    if (busFd_ < 0) return fail("cannot accept QEMU's bus connection");
    // command() refuses to run while this is set, so a restart after a halt has to clear it before
    // the first query below.
    halted_ = false;
    // The first exchange on the bus. Besides fetching the station count it shows that the image
    // has booted and answers.
    if (!command(qbus::CmdAccessor, [](Writer& w) { w.put<uint8_t>(qbus::AccStations); })) {
      return false;
    }
    // makeTable() cannot know the number of stations, so it is filled in here, ahead of the
    // contract check. An empty answer counts as 0 stations.
    table_.stations = result_.empty() ? 0 : Reader(result_.data(), result_.size()).get<int32_t>();
    // An image built for another machine is refused as a firmware module would be.
    std::string why;
    if (!checkContract(&table_, &why)) {
      error_ = "the controller image " + image_ + ": " + why;
      return false;
    }
    return true;
  }

  // The clock is compared for equality with the value at boot: an image started at 0 ms whose
  // setup() comes at 250 ms is started again at 250. If that restart fails, no setup command is
  // sent and the reason stays in error_.
  void setup() override {
    // Power-up when setup() runs: an image started before the clock took its mode (or moved)
    // starts again, so its statics see the clock the host firmware's would.
    if (bootMillis_ != ::millis() && !reload()) return;
    command(qbus::CmdSetup, nullptr);
  }
  // The outcome is not passed on. Once the image has halted, command() returns false at once, so
  // further calls cost next to nothing until a reload.
  void loop() override { command(qbus::CmdLoop, nullptr); }
  // Ends the process and boots a new one, so the image's memory starts afresh. The mutex has to be
  // recursive here, because stats() and start() lock it again through command().
  bool reload() override {
    // Other threads (the control endpoint) may read accessors meanwhile: they wait.
    std::lock_guard<std::recursive_mutex> lock(mtx_);
    // The figures of the run before the restart count too.
    TargetStats st;
    // stats() has already merged the earlier peaks, so a plain copy is enough: with 900 bytes from
    // the first run and 700 from the second, 900 is kept.
    if (stats(&st)) peaks_ = st;
    stop();
    return start();
  }
  std::string error() const override { return error_; }
  // Null while no bus is connected, which is the case before start() and after stop().
  const QeloFirmwareContract* contract() const override { return busFd_ >= 0 ? &table_ : nullptr; }

  // Reads from result_, which the next command clears, so take the values out before sending
  // another one.
  Reader resultReader() const {
    return Reader(result_.data(), static_cast<uint32_t>(result_.size()));
  }

  // The answer starts with three 32-bit words: stack used, stack size and heap peak. The two peaks
  // are raised to those of earlier runs, while the stack size is reported as the image gives it.
  // Fewer than 12 bytes count as failure and leave the output untouched.
  bool stats(TargetStats* out) {
    if (!command(qbus::CmdStats, nullptr) || result_.size() < 12) return false;
    Reader r(result_.data(), result_.size());
    out->stackUsed = std::max(r.get<uint32_t>(), peaks_.stackUsed);
    out->stackSize = r.get<uint32_t>();
    out->heapPeak = std::max(r.get<uint32_t>(), peaks_.heapPeak);
    return true;
  }

  // Runs one command and serves the image's requests until it is done; the result's payload in
  // result_. False when the image halted or is gone.
  template <typename Fill>
  bool command(uint32_t cmd, Fill fill) {
    // Held for the whole exchange, so commands from different threads do not mix in the mailboxes.
    // The same thread may lock it again when serving a request leads to a nested command.
    std::lock_guard<std::recursive_mutex> lock(mtx_);
    // Cleared before the first possible return, so a failed command leaves no result of an earlier
    // one behind.
    result_.clear();
    if (busFd_ < 0 || halted_) return false;
    // Buffers per nesting depth, kept between commands.
    struct Depth {
      // The outermost command is depth 1 and uses buffers_[0]; a command sent while it serves a
      // request is depth 2 and uses buffers_[1]. A new pair is added when a depth is reached for
      // the first time and reused after that.
      explicit Depth(TargetFirmware& t) : t_(t) {
        if (++t_.depth_ > t_.buffers_.size()) t_.buffers_.emplace_back();
      }
      // Runs on each of the returns below, so a failed command does not leave the depth one too
      // high.
      ~Depth() { --t_.depth_; }
      TargetFirmware& t_;
    } depth(*this);
    std::vector<uint8_t>& records = buffers_[depth_ - 1].records;
    std::vector<uint8_t>& answer = buffers_[depth_ - 1].answer;
    answer.resize(qbus::kMaxPayload);
    // The arguments are written straight into the shared mailbox. They count as a message once
    // send() has raised the seq.
    Writer w(toTarget().data, qbus::kMaxPayload);
    fillIn(w, fill);
    send(cmd, w.length());
    // Each turn takes one batch from the image and sends one answer. The loop ends when the image
    // reports the command done, halts or stops answering, or when the bus is found broken.
    for (;;) {
      if (!waitRing()) return false;
      const qbus::Mailbox& in = toTwin();
      // The length comes from shared memory, so it is cut to the mailbox's capacity before
      // anything is copied.
      const uint32_t len = in.length < qbus::kMaxPayload ? in.length : qbus::kMaxPayload;
      // The batch is copied out and the answer built aside: serving a request may move the
      // clock, and a listener of the clock (the trend) may read an accessor, which is a command
      // of its own on the bus and uses both mailboxes.
      records.assign(in.data, in.data + len);
      bytesIn_ += len;
      uint32_t answerLength = 0;
      Reader batch(records.data(), len);
      // The posted operations first, then the one that waits (or the end of the command).
      while (batch.remaining() >= 8) {
        const uint32_t op = batch.get<uint32_t>();
        const uint32_t n = batch.get<uint32_t>();
        const uint8_t* p = batch.bytes(n);
        if (!p) break;
        // The end of the command gets no answer: the payload becomes the result and the image
        // waits for the next command. It is assigned here, after any nested command has finished
        // using result_.
        if (op == qbus::OpDone) {
          result_.assign(p, p + n);
          return true;
        }
        if (op == qbus::OpHalt) {
          Reader r(p, n);
          std::fprintf(stderr, "[twin] the target stopped: %s%s\n", text(r).c_str(),
                       console().c_str());
          halted_ = true;
          return false;
        }
        // OpDone and OpHalt have returned above, so they do not appear in the counts.
        if (countOps_) ++opCount_[op];
        Reader req(p, n);
        // Each record starts the answer from the beginning, so the one sent is that of the last
        // record. With a digitalWrite followed by a digitalRead in one batch, the image gets just
        // the pin value it waits for.
        Writer aside(answer.data(), qbus::kMaxPayload);
        serve(op, req, aside);
        answerLength = aside.length();
      }
      // Checked after the batch, since an I2C write served above may have set it. Going on would
      // let the image's results drift from the host firmware's, so the target counts as halted.
      if (!broken_.empty()) {
        std::fprintf(stderr, "[twin] the target's bus went wrong: %s\n", broken_.c_str());
        halted_ = true;
        return false;
      }
      // By now nested commands have finished with the mailbox, so the outer answer can go in.
      std::memcpy(toTarget().data, answer.data(), answerLength);
      bytesOut_ += answerLength;
      send(qbus::OpAnswer, answerLength);
    }
  }

 private:
  template <typename Fill>
  static void fillIn(Writer& w, Fill fill) {
    fill(w);
  }
  // Chosen when a command is given nullptr, that is, has no arguments; the message then goes out
  // with length 0.
  static void fillIn(Writer&, std::nullptr_t) {}

  // Returns false so that a caller can record the reason and leave in one statement. The system's
  // error text is added when errno is set.
  bool fail(const std::string& why) {
    error_ = why;
    if (errno) error_ += std::string(": ") + std::strerror(errno);
    return false;
  }

  // Reads the file anew on each call, so the text is as recent as the failure being reported.
  // Without console output it adds nothing to the message.
  std::string console() const {
    std::ifstream f(dir_ + "/console.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str().empty() ? "" : "; its console: " + s.str();
  }

  // The mapping outlives the process it was made for: a restart finds psram_ set and reuses it.
  bool mapPsram() {
    if (psram_) return true;
    const std::string path = dir_ + "/psram";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The file must have its full size before it is used, because touching mapped pages beyond the
    // end of a file raises SIGBUS.
    if (fd < 0 || ::ftruncate(fd, qbus::kPsramSize) != 0) return fail("cannot make " + path);
    void* p = ::mmap(nullptr, qbus::kPsramSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    // Closing the descriptor above does not end the mapping, which holds its own reference to the
    // file.
    if (p == MAP_FAILED) return fail("cannot map " + path);
    psram_ = static_cast<uint8_t*>(p);
    return true;
  }

  qbus::Mailbox& toTarget() {
    return *reinterpret_cast<qbus::Mailbox*>(psram_ + qbus::kToTargetOffset);
  }
  const qbus::Mailbox& toTwin() {
    return *reinterpret_cast<const qbus::Mailbox*>(psram_ + qbus::kToTwinOffset);
  }
  // The target writes the messages in this mailbox; the twin writes just the asleep flag, in
  // waitRing(). The const view above serves the reading of messages.
  qbus::Mailbox& toTwinMutable() {
    return *reinterpret_cast<qbus::Mailbox*>(psram_ + qbus::kToTwinOffset);
  }

  // Publishes what has already been written to the mailbox's data. Each message also carries the
  // current clock and the I2C acknowledge epoch, so the image gets both with each command and each
  // answer.
  void send(uint32_t op, uint32_t length) {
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
    // Keeps the look at the asleep flag from moving ahead of the new seq. Otherwise the twin could
    // see the target as awake while the target, about to sleep, still saw the old seq. waitRing()
    // does the same in mirror image.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m.asleep) ringTarget();
  }

  void ringTarget() {
    // Never waits: a full socket already holds doorbells for the target.
    const char bell = 'T';
    // Retried when a signal interrupts it; other errors are left to waitRing() to find.
    // MSG_NOSIGNAL keeps a closed socket from ending the twin with SIGPIPE.
    while (::send(busFd_, &bell, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }

  // Waits for the target's next message: watches the mailbox for a while (the target usually
  // answers within microseconds), then sleeps on the doorbell, looking again every millisecond.
  bool waitRing() {
    // volatile makes each look a fresh read of memory; otherwise the loop could keep testing one
    // old value.
    volatile qbus::Mailbox& in = toTwinMutable();
    const auto start = std::chrono::steady_clock::now();
    for (unsigned turn = 1; in.seq == seenTwin_; ++turn) {
      // Reading the clock takes far longer than looking at the mailbox, so it is read on turns
      // 256, 512 and so on.
      if (turn % 256 == 0 && std::chrono::steady_clock::now() - start > watch_) break;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    ++waits_;
    // The loop above ends for either of two reasons, so the seq is looked at again before going to
    // sleep.
    if (in.seq == seenTwin_) {
      ++sleeps_;
      // The flag is set first and the seq checked after the fence. A target that posts in between
      // either sees the flag and rings, or has its message seen by the check below.
      in.asleep = 1;
      std::atomic_thread_fence(std::memory_order_seq_cst);
      const auto deadline = start + std::chrono::milliseconds(kTargetTimeoutMs);
      while (in.seq == seenTwin_) {
        pollfd p{busFd_, POLLIN, 0};
        const int n = ::poll(&p, 1, 1);
        if (n < 0 && errno == EINTR) continue;
        bool gone = n < 0;
        if (n > 0) {
          // The bytes are emptied from the socket and their content ignored. A bell means "look
          // again"; whether there is a message is decided by the seq alone, so old bells do no
          // more than cause an extra look.
          char bells[256];
          const ssize_t got = ::read(busFd_, bells, sizeof bells);
          // A read of 0 bytes means that the other end has closed the socket. An interrupted or
          // empty read is no sign of that.
          gone = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
        } else if (n == 0) {
          // A doorbell to a target that fell asleep just as the message came may have been
          // left out: ring again.
          if (toTarget().asleep) ringTarget();
          // The deadline counts from the start of the watching, not from the last bell, and is
          // tested on a poll that ran out with nothing to read.
          gone = std::chrono::steady_clock::now() > deadline;
        }
        if (gone) {
          in.asleep = 0;
          std::fprintf(stderr, "[twin] the target does not answer (QEMU gone or stuck)%s\n",
                       console().c_str());
          // Later commands then fail at once instead of each waiting the full 60 seconds again.
          halted_ = true;
          return false;
        }
      }
      in.asleep = 0;
    }
    // Noting the seq marks the message as taken. The fence after it makes sure that the length and
    // data are read after the seq that announced them.
    seenTwin_ = in.seq;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return true;
  }

  // Can be called in any state: each handle is tested and then set to -1, so a second call does
  // nothing more. The servers and clients go too, since their ids were known to the process that
  // ends here. waitpid collects the killed child, which would otherwise stay as a zombie.
  void stop() {
    servers_.clear();
    clients_.clear();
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

  // A string on the bus is its length followed by its bytes, with no terminator. If the bytes are
  // not there, the result is an empty string.
  static std::string text(Reader& r) {
    const uint32_t n = r.get<uint32_t>();
    const uint8_t* p = r.bytes(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }

  // The image holds connections by number while the objects stay here. Numbers start at 1 and are
  // not reused after a restart, so 0 and -1 do not name a client.
  int addClient(const EthernetClient& c) {
    const int id = nextClient_++;
    clients_.emplace(id, c);
    return id;
  }
  // The pointer stays good while other clients come and go, because a map does not move its
  // elements; it ends when this id is erased.
  EthernetClient* client(int32_t id) {
    auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : &it->second;
  }

  void serve(uint32_t op, Reader& r, Writer& a);
  void serveNetwork(uint32_t op, Reader& r, Writer& a);

  std::string image_;
  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  int listenFd_ = -1;
  int busFd_ = -1;
  uint8_t* psram_ = nullptr;
  uint32_t seq_ = 0;       // of the last message to the target
  uint32_t seenTwin_ = 0;  // of the target's last message
  // How long the twin watches the mailbox before it sleeps on the doorbell.
  const std::chrono::microseconds watch_{
      std::getenv("QELO_TARGET_WATCH_US") ? std::atol(std::getenv("QELO_TARGET_WATCH_US")) : 100};
  // Clock value the running image was started with.
  uint32_t bootMillis_ = 0;
  // Set when the image stops or no longer answers; start() clears it.
  bool halted_ = false;
  std::string broken_;  // why the bus can no longer give the host firmware's results
  std::recursive_mutex mtx_;
  // Payload of the last finished command, empty after a failed one.
  std::vector<uint8_t> result_;
  std::map<int, std::unique_ptr<EthernetServer>> servers_;
  std::map<int, EthernetClient> clients_;
  // Filled when QELO_TARGET_OPS is set, and printed by the destructor.
  std::map<uint32_t, uint64_t> opCount_;
  uint64_t waits_ = 0;
  uint64_t bytesIn_ = 0;
  uint64_t bytesOut_ = 0;
  uint64_t sleeps_ = 0;
  struct Buffers {
    std::vector<uint8_t> records;
    std::vector<uint8_t> answer;
  };
  std::deque<Buffers> buffers_;  // grows at its end without moving what a command holds
  // Commands now in progress, counting the nested ones.
  size_t depth_ = 0;
  const bool countOps_ = std::getenv("QELO_TARGET_OPS") != nullptr;
  TargetStats peaks_;  // highest figures of the runs before the last restart
  int nextServer_ = 1;
  int nextClient_ = 1;
  // Filled once with functions that go through gTarget; start() adds the station count on each
  // run.
  QeloFirmwareContract table_ = makeTable();

  static QeloFirmwareContract makeTable();
};

// Carries out one request of the image on the host's own Arduino, Mbed and Opta API. The arguments
// must be read in the order in which the image wrote them, and what is put into the answer must
// have the type and order the image expects. An operation that returns nothing leaves the answer
// empty.
void TargetFirmware::serve(uint32_t op, Reader& r, Writer& a) {
  switch (op) {
    case qbus::OpDelay:
      delay(r.get<uint32_t>());
      break;
    case qbus::OpPinMode: {
      // The pin is read in a statement of its own because C++ does not fix the order in which
      // arguments are evaluated: with two reads inside one call, pin and mode could change places.
      // The cases below follow the same rule.
      const int32_t pin = r.get<int32_t>();
      pinMode(pin, r.get<int32_t>());
      break;
    }
    case qbus::OpDigitalWrite: {
      const int32_t pin = r.get<int32_t>();
      digitalWrite(pin, r.get<int32_t>());
      break;
    }
    case qbus::OpDigitalRead:
      a.put<int32_t>(digitalRead(r.get<int32_t>()));
      break;
    case qbus::OpAnalogRead:
      a.put<int32_t>(analogRead(r.get<int32_t>()));
      break;
    case qbus::OpTime:
      // Sent as 64 bits, so the two sides need not have a time_t of the same size.
      a.put<int64_t>(static_cast<int64_t>(::time(nullptr)));
      break;
    case qbus::OpSetTime:
      set_time(static_cast<time_t>(r.get<int64_t>()));
      break;

    case qbus::OpSerialBegin:
      Serial.begin(r.get<uint32_t>());
      break;
    case qbus::OpSerialEnd:
      Serial.end();
      break;
    case qbus::OpSerialBool:
      a.put<uint8_t>(static_cast<bool>(Serial) ? 1 : 0);
      break;
    case qbus::OpSerialAvailable:
      a.put<int32_t>(Serial.available());
      break;
    case qbus::OpSerialRead:
      a.put<int32_t>(Serial.read());
      break;
    case qbus::OpSerialPeek:
      a.put<int32_t>(Serial.peek());
      break;
    case qbus::OpSerialWrite: {
      // The text fills the rest of the record, so it needs no length of its own. The length is
      // taken before rest() is asked for the bytes.
      const uint32_t n = r.remaining();
      a.put<uint32_t>(static_cast<uint32_t>(Serial.write(r.rest(), n)));
      break;
    }

    case qbus::OpWireBegin:
      Wire.begin();
      break;
    case qbus::OpWireEnd:
      Wire.end();
      break;
    case qbus::OpWireClock:
      Wire.setClock(r.get<uint32_t>());
      break;
    case qbus::OpWireTransmit:
    case qbus::OpWireTransmitKnown: {
      const uint8_t address = r.get<uint8_t>();
      const bool stop = r.get<uint8_t>() != 0;
      // The second form carries the status the image has already assumed, and it gets no answer.
      // The first form sends the real status back. If the image assumed 0 and the device gives 2
      // (address not acknowledged), the mismatch is recorded in broken_ and command() stops the
      // target after this batch.
      const uint8_t assumed = op == qbus::OpWireTransmitKnown ? r.get<uint8_t>() : 0;
      const uint32_t n = r.remaining();
      Wire.beginTransmission(address);
      Wire.write(r.rest(), static_cast<size_t>(n));
      const uint8_t status = Wire.endTransmission(stop);
      if (op == qbus::OpWireTransmit) {
        a.put<uint8_t>(status);
      } else if (status != assumed && broken_.empty()) {
        // A device changed its acknowledge without a new epoch (platform/host/i2c.h): the image
        // went on with another status than the host firmware would have read.
        broken_ = "an I2C write to address " + std::to_string(address) + " had status " +
                  std::to_string(status) + ", the target took it as " + std::to_string(assumed) +
                  " from an earlier write (a device changed its acknowledge without a new epoch)";
      }
      break;
    }
    case qbus::OpWireRequest: {
      const uint8_t address = r.get<uint8_t>();
      const uint32_t quantity = r.get<uint32_t>();
      const bool stop = r.get<uint8_t>() != 0;
      // The answer is the number of bytes received and then those bytes, so the image can tell a
      // short read from a full one.
      const uint8_t got = Wire.requestFrom(address, quantity, stop);
      a.put<uint32_t>(got);
      for (uint8_t i = 0; i < got; ++i) a.put<uint8_t>(static_cast<uint8_t>(Wire.read()));
      break;
    }

    case qbus::OpKvSet: {
      const uint32_t flags = r.get<uint32_t>();
      const std::string key = text(r);
      // The value is whatever follows the key, so it may hold zero bytes and may be empty.
      const uint32_t n = r.remaining();
      a.put<int32_t>(kv_set(key.c_str(), r.rest(), n, flags));
      break;
    }
    case qbus::OpKvGet: {
      const uint32_t size = r.get<uint32_t>();
      const bool hasBuffer = r.get<uint8_t>() != 0;
      r.get<uint8_t>();  // whether the firmware asked for the size: the target keeps it if so
      const std::string key = text(r);
      std::vector<uint8_t> buf(size);
      size_t actual = 0;
      // A request without a buffer is passed on as a null pointer, so kv_get sees the call as the
      // firmware made it.
      const int rc = kv_get(key.c_str(), hasBuffer ? buf.data() : nullptr, size, &actual);
      a.put<int32_t>(rc).put<uint32_t>(static_cast<uint32_t>(actual));
      // Data goes back on success alone and never beyond the buffer: for a 4-byte value and a
      // 16-byte buffer, 4 bytes are sent. The answer holds the return code, the actual size, the
      // number of bytes that follow, and the bytes.
      const uint32_t n = rc == MBED_SUCCESS && hasBuffer
                             ? static_cast<uint32_t>(actual < size ? actual : size)
                             : 0;
      a.put<uint32_t>(n).bytes(buf.data(), n);
      break;
    }
    case qbus::OpKvRemove:
      a.put<int32_t>(kv_remove(text(r).c_str()));
      break;
    case qbus::OpKvReset:
      a.put<int32_t>(kv_reset(text(r).c_str()));
      break;

    case qbus::OpWatchdogStart:
      a.put<uint8_t>(mbed::Watchdog::get_instance().start(r.get<uint32_t>()) ? 1 : 0);
      break;
    case qbus::OpWatchdogStop:
      a.put<uint8_t>(mbed::Watchdog::get_instance().stop() ? 1 : 0);
      break;
    case qbus::OpWatchdogKick:
      mbed::Watchdog::get_instance().kick();
      break;
    case qbus::OpWatchdogRunning:
      a.put<uint8_t>(mbed::Watchdog::get_instance().is_running() ? 1 : 0);
      break;
    case qbus::OpWatchdogTimeout:
      a.put<uint32_t>(mbed::Watchdog::get_instance().get_timeout());
      break;

    case qbus::OpOptaBegin:
      OptaController.begin();
      // The module count goes back with the answer here, and also after an update and a lookup, so
      // the image can refresh its own copy without a further request.
      a.put<uint8_t>(OptaController.getExpansionNum());
      break;
    case qbus::OpOptaUpdate:
      OptaController.update();
      a.put<uint8_t>(OptaController.getExpansionNum());
      break;
    case qbus::OpOptaGet: {
      const int32_t device = r.get<int32_t>();
      Opta::Expansion& e = OptaController.getExpansion(device);
      // A handle counts as bound when the index is in range and a module is fitted there, type 0
      // standing for none. The image sends these fields back with later operations, and Handle
      // rebuilds the module from them.
      const bool bound =
          device >= 0 && device < OPTA_CONTROLLER_MAX_EXPANSION_NUM && e.getType() != 0;
      a.put<uint8_t>(bound ? 1 : 0)
          .put<uint8_t>(e.getIndex())
          .put<uint8_t>(e.getI2CAddress())
          .put<int32_t>(e.getType())
          .put<uint8_t>(OptaController.getExpansionNum());
      break;
    }
    case qbus::OpOptaType:
      a.put<uint8_t>(OptaController.getExpansionType(r.get<int32_t>()));
      break;
    case qbus::OpOptaAddress:
      a.put<uint8_t>(OptaController.getExpansionI2Caddress(r.get<int32_t>()));
      break;
    case qbus::OpExpBool: {
      const uint8_t kind = r.get<uint8_t>();
      bool v = false;
      // The handle is rebuilt as the class the image holds, so that class's own conversion to bool
      // gives the verdict. Other kinds use the base class.
      switch (kind) {
        case qbus::KindAnalog:
          v = static_cast<bool>(Handle<Opta::AnalogExpansion>(r));
          break;
        case qbus::KindDigital:
          v = static_cast<bool>(Handle<Opta::DigitalExpansion>(r));
          break;
        case qbus::KindStSolid:
          v = static_cast<bool>(Handle<Opta::DigitalStSolidExpansion>(r));
          break;
        case qbus::KindMech:
          v = static_cast<bool>(Handle<Opta::DigitalMechExpansion>(r));
          break;
        default:
          v = static_cast<bool>(Handle<Opta::Expansion>(r));
          break;
      }
      a.put<uint8_t>(v ? 1 : 0);
      break;
    }
    default: {
      // The range tests depend on the order of the codes in bus_protocol.h: the analog operations
      // run from OpAnAdcConfig to OpAnFunction and the digital ones follow up to OpDgOutputs. A
      // new module operation must be placed inside its range, or it ends up in serveNetwork().
      if (op >= qbus::OpAnAdcConfig && op <= qbus::OpDgOutputs) {
        r.get<uint8_t>();  // kind: the operation names its class
        if (op <= qbus::OpAnFunction) {
          Handle<Opta::AnalogExpansion> h(r);
          // The analog operations share one beginning, handle and then channel, so both are read
          // before the switch.
          const uint8_t ch = r.get<uint8_t>();
          switch (op) {
            case qbus::OpAnAdcConfig: {
              const auto t = static_cast<OaAdcType_t>(r.get<uint8_t>());
              const bool pd = r.get<uint8_t>() != 0;
              const bool rej = r.get<uint8_t>() != 0;
              const bool diag = r.get<uint8_t>() != 0;
              // The last argument can be read inside the call because it is the one read left
              // there.
              h.beginChannelAsAdc(ch, t, pd, rej, diag, r.get<uint8_t>());
              break;
            }
            case qbus::OpAnDacConfig: {
              const auto t = static_cast<OaDacType_t>(r.get<uint8_t>());
              const bool lim = r.get<uint8_t>() != 0;
              const bool slew = r.get<uint8_t>() != 0;
              h.beginChannelAsDac(ch, t, lim, slew, static_cast<OaDacSlewRate_t>(r.get<uint8_t>()));
              break;
            }
            case qbus::OpAnRead:
              a.put<int32_t>(h.analogRead(ch, r.get<uint8_t>() != 0));
              break;
            case qbus::OpAnSetVoltage: {
              const float v = r.get<float>();
              h.pinVoltage(ch, v, r.get<uint8_t>() != 0);
              break;
            }
            case qbus::OpAnGetVoltage:
              // This overload takes a channel and a flag and returns the voltage, unlike the one
              // above, which is given the voltage to set.
              a.put<float>(h.pinVoltage(ch, false));
              break;
            case qbus::OpAnPwm: {
              const uint32_t period = r.get<uint32_t>();
              h.setPwm(ch, period, r.get<uint32_t>());
              break;
            }
            case qbus::OpAnPwmPeriod:
              a.put<uint32_t>(h.getPwmPeriod(ch));
              break;
            case qbus::OpAnPwmPulse:
              a.put<uint32_t>(h.getPwmPulse(ch));
              break;
            case qbus::OpAnFunction:
              a.put<uint8_t>(host::channelFunction(h, ch));
              break;
            default:
              break;
          }
        } else {
          Handle<Opta::DigitalExpansion> h(r);
          switch (op) {
            case qbus::OpDgWrite: {
              const uint8_t pin = r.get<uint8_t>();
              const PinStatus st = static_cast<PinStatus>(r.get<uint8_t>());
              h.digitalWrite(pin, st, r.get<uint8_t>() != 0);
              break;
            }
            case qbus::OpDgUpdateOutputs:
              h.updateDigitalOutputs();
              break;
            case qbus::OpDgUpdateInputs:
              h.updateDigitalInputs();
              break;
            case qbus::OpDgRead: {
              const uint8_t pin = r.get<uint8_t>();
              // Sent as 1 or 0 whatever the numeric value of HIGH.
              a.put<uint8_t>(h.digitalRead(pin, r.get<uint8_t>() != 0) == HIGH ? 1 : 0);
              break;
            }
            case qbus::OpDgAnalog: {
              const uint8_t pin = r.get<uint8_t>();
              a.put<int32_t>(h.analogRead(pin, r.get<uint8_t>() != 0));
              break;
            }
            case qbus::OpDgOutputs:
              a.put<uint8_t>(host::outputImage(h));
              break;
            default:
              break;
          }
        }
        break;
      }
      // What is neither a basic nor a module operation is tried as a network request; codes
      // unknown there as well are reported.
      serveNetwork(op, r, a);
      break;
    }
  }
}

// Serves the Ethernet requests. Servers and clients live in servers_ and clients_, and the image
// names them by id. An id that is not in the table does no harm to the exchange: the answer is
// then false, 0 or -1, as for a closed connection.
void TargetFirmware::serveNetwork(uint32_t op, Reader& r, Writer& a) {
  switch (op) {
    case qbus::OpEthBegin: {
      uint8_t mac[6];
      const uint8_t* m = r.bytes(6);
      if (m) std::memcpy(mac, m, 6);
      const IPAddress ip(r.get<uint32_t>());
      const IPAddress dns(r.get<uint32_t>());
      const IPAddress gateway(r.get<uint32_t>());
      const IPAddress subnet(r.get<uint32_t>());
      const uint32_t timeout = r.get<uint32_t>();
      a.put<int32_t>(Ethernet.begin(mac, ip, dns, gateway, subnet, timeout, r.get<uint32_t>()));
      break;
    }
    case qbus::OpEthAddress: {
      IPAddress v;
      // The selector is a number agreed with the image: 0 local address, 1 subnet mask, 2 gateway,
      // other values the DNS server.
      switch (r.get<uint8_t>()) {
        case 0:
          v = Ethernet.localIP();
          break;
        case 1:
          v = Ethernet.subnetMask();
          break;
        case 2:
          v = Ethernet.gatewayIP();
          break;
        default:
          v = Ethernet.dnsServerIP();
          break;
      }
      a.put<uint32_t>(static_cast<uint32_t>(v));
      break;
    }
    case qbus::OpServerBegin: {
      const int id = nextServer_++;
      auto server = std::make_unique<EthernetServer>(r.get<uint16_t>());
      // Begun before the id is sent, so the image does not hold a server that has yet to start.
      server->begin();
      servers_[id] = std::move(server);
      a.put<int32_t>(id);
      break;
    }
    case qbus::OpServerAvailable: {
      auto it = servers_.find(r.get<int32_t>());
      // Stays -1 when the server is unknown or no connection is waiting. An accepted client gets
      // an id of its own.
      int32_t id = -1;
      if (it != servers_.end()) {
        EthernetClient c = it->second->accept();
        if (c) id = addClient(c);
      }
      a.put<int32_t>(id);
      break;
    }
    case qbus::OpServerDrop:
      servers_.erase(r.get<int32_t>());
      break;
    case qbus::OpClientCopy: {
      EthernetClient* c = client(r.get<int32_t>());
      // A copy gets a separate entry and id, so dropping one of the two leaves the other usable.
      a.put<int32_t>(c ? addClient(*c) : -1);
      break;
    }
    case qbus::OpClientDrop:
      clients_.erase(r.get<int32_t>());
      break;
    case qbus::OpClientBool: {
      EthernetClient* c = client(r.get<int32_t>());
      a.put<uint8_t>(c && static_cast<bool>(*c) ? 1 : 0);
      break;
    }
    case qbus::OpClientConnected: {
      EthernetClient* c = client(r.get<int32_t>());
      a.put<uint8_t>(c ? c->connected() : 0);
      break;
    }
    case qbus::OpClientAvailable: {
      EthernetClient* c = client(r.get<int32_t>());
      a.put<int32_t>(c ? c->available() : 0);
      break;
    }
    case qbus::OpClientRead: {
      EthernetClient* c = client(r.get<int32_t>());
      a.put<int32_t>(c ? c->read() : -1);
      break;
    }
    case qbus::OpClientReadBuffer: {
      EthernetClient* c = client(r.get<int32_t>());
      // Sized to what the image asked for, and the same size limits the read. The answer carries
      // the return value first, and bytes follow when it is above 0.
      std::vector<uint8_t> buf(r.get<uint32_t>());
      const int32_t rc = c ? c->read(buf.data(), buf.size()) : -1;
      a.put<int32_t>(rc);
      if (rc > 0) a.bytes(buf.data(), static_cast<uint32_t>(rc));
      break;
    }
    case qbus::OpClientPeek: {
      EthernetClient* c = client(r.get<int32_t>());
      a.put<int32_t>(c ? c->peek() : -1);
      break;
    }
    case qbus::OpClientWrite: {
      EthernetClient* c = client(r.get<int32_t>());
      const uint32_t n = r.remaining();
      a.put<uint32_t>(c ? static_cast<uint32_t>(c->write(r.rest(), n)) : 0);
      break;
    }
    case qbus::OpClientStop: {
      EthernetClient* c = client(r.get<int32_t>());
      // The entry stays in the table, so the image can still query the stopped client until it
      // sends OpClientDrop.
      if (c) c->stop();
      break;
    }
    default:
      // The answer stays empty, and the exchange continues after the message.
      std::fprintf(stderr, "[twin] the target asked for unknown bus operation %u\n", op);
      break;
  }
}

// The contract's accessors, each one command to the image.
double readDouble(std::function<void(Writer&)> fill) {
  // NAN stands for "no value", when there is no target or the command failed, so it cannot be
  // mistaken for a reading of 0.
  if (!gTarget || !gTarget->command(qbus::CmdAccessor, fill)) return NAN;
  return gTarget->resultReader().get<double>();
}
int32_t readInt(uint8_t id) {
  // Without a target or an answer the value reads as 0, so a caller cannot tell that case from a
  // true 0.
  if (!gTarget || !gTarget->command(qbus::CmdAccessor, [id](Writer& w) { w.put<uint8_t>(id); })) {
    return 0;
  }
  return gTarget->resultReader().get<int32_t>();
}
size_t readText(std::function<void(Writer&)> fill, char* out, size_t size) {
  std::string t;
  if (gTarget && gTarget->command(qbus::CmdAccessor, fill)) {
    Reader r = gTarget->resultReader();
    const uint32_t full = r.get<uint32_t>();
    const uint32_t n = r.remaining();
    t.assign(reinterpret_cast<const char*>(r.rest()), n);
    // The image may send fewer bytes than the text is long. With a full length of 300 and 200
    // bytes sent, the text is padded with 100 spaces so that the returned length is still 300.
    if (full > n) t.resize(full, ' ');
  }
  if (out && size > 0) {
    // One byte is reserved for the terminator: a 10-character text in an 8-byte buffer gives 7
    // characters and '\0'. The return value is still 10, which tells the caller that the text was
    // cut. On failure the buffer holds an empty string and 0 is returned.
    const size_t n = t.size() < size - 1 ? t.size() : size - 1;
    std::memcpy(out, t.data(), n);
    out[n] = '\0';
  }
  return t.size();
}
// The quantity is a template argument because the contract stores plain function pointers, which
// cannot carry a captured number. Each value of Which gives a function of its own.
template <uint8_t Which>
double perStation(int32_t station) {
  return readDouble([station](Writer& w) {
    w.put<uint8_t>(qbus::AccPerStation).put<uint8_t>(Which).put<int32_t>(station);
  });
}
void writeValue(uint8_t id, int32_t v) {
  if (gTarget)
    gTarget->command(qbus::CmdAccessor, [id, v](Writer& w) { w.put<uint8_t>(id).put<int32_t>(v); });
}

// Builds the table that makes the image look like a firmware module. The lambdas capture nothing,
// so they convert to function pointers, and they find the image through gTarget at the time of the
// call. Fields not set here start as zero.
QeloFirmwareContract TargetFirmware::makeTable() {
  QeloFirmwareContract t{};
  t.version = QELO_CONTRACT_VERSION;
  t.size = sizeof(QeloFirmwareContract);
  t.setup = [] {
    if (gTarget) gTarget->setup();
  };
  t.loop = [] {
    if (gTarget) gTarget->loop();
  };
  // These numbers are sent to the image as the selector, so they must agree with its numbering.
  t.pressureSetpoint = perStation<0>;
  t.pressureState = perStation<1>;
  t.inputPumpSpeedState = perStation<2>;
  t.outputPumpSpeedState = perStation<3>;
  t.fluidTemperatureSetpoint = perStation<4>;
  t.fluidTemperatureState = perStation<5>;
  t.auxHeaterTemperatureSetpoint = perStation<6>;
  t.stationMode = [](int32_t station, char* out, size_t size) {
    return readText(
        [station](Writer& w) { w.put<uint8_t>(qbus::AccStationMode).put<int32_t>(station); }, out,
        size);
  };
  t.pumpFlowrate = [] {
    return readDouble([](Writer& w) { w.put<uint8_t>(qbus::AccPumpFlowrate); });
  };
  t.setPumpFlowrate = [](double v) {
    if (gTarget) {
      gTarget->command(qbus::CmdAccessor,
                       [v](Writer& w) { w.put<uint8_t>(qbus::AccSetPumpFlowrate).put<double>(v); });
    }
  };
  t.overheat = [] { return readInt(qbus::AccOverheat); };
  t.reboot = [] { return readInt(qbus::AccReboot); };
  t.setReboot = [](int32_t v) { writeValue(qbus::AccSetReboot, v); };
  t.clearMemory = [] { return readInt(qbus::AccClearMemory); };
  t.setClearMemory = [](int32_t v) { writeValue(qbus::AccSetClearMemory, v); };
  t.reportValue = [](const char* key, char* out, size_t size) {
    // A null key is sent as an empty one. Capturing k by reference is enough, because the command
    // has finished before readText returns.
    const std::string k = key ? key : "";
    return readText([&k](Writer& w) { w.put<uint8_t>(qbus::AccReportValue).text(k.c_str()); }, out,
                    size);
  };
  return t;
}

}  // namespace

// Accepts the word "target" or a path that ends in ".elf" with something before it: "a.elf"
// matches, ".elf" alone does not.
bool isTargetFirmware(const std::string& firmwareOption) {
  const std::string elf = ".elf";
  return firmwareOption == "target" ||
         (firmwareOption.size() > elf.size() &&
          firmwareOption.compare(firmwareOption.size() - elf.size(), elf.size(), elf) == 0);
}

std::string defaultTargetImagePath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is left free for the one added below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "target/qelo-target.elf";
  buf[n] = '\0';
  std::string exe(buf);
  auto slash = exe.rfind('/');
  // The image is looked for beside the program: /opt/twin/bin/twin gives
  // /opt/twin/bin/target/qelo-target.elf. If the link cannot be read, a path relative to the
  // working directory is used.
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) +
         "/target/qelo-target.elf";
}

std::unique_ptr<Firmware> startTargetFirmware(const std::string& imagePath, std::string* error) {
  auto fw = std::make_unique<TargetFirmware>(imagePath);
  // The caller owns the object and gTarget merely points to it. After a failed start the
  // destructor resets the pointer, so the contract's functions find no target.
  gTarget = fw.get();
  if (!fw->start()) {
    // Copied out here because the object, and its error text with it, is gone once the function
    // returns.
    if (error) *error = fw->error();
    return nullptr;
  }
  return fw;
}

bool targetStats(Firmware& firmware, TargetStats* out) {
  // Gives null for another kind of firmware, and the result is then false with the output left as
  // it was.
  auto* t = dynamic_cast<TargetFirmware*>(&firmware);
  return t && t->stats(out);
}

}  // namespace twin
