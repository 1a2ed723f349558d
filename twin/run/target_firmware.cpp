// The controller's image under qemu as the runner's firmware: the link to QEMU
// (target_link.h), the platform's servers (target_servers.h) and the contract's table, each
// accessor one command to the image.
#include "twin/run/target_firmware.h"

#include <Arduino.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/target/bus_protocol.h"
#include "twin/run/target_link.h"
#include "twin/run/target_servers.h"

namespace twin {
namespace {

using qbus::Reader;
using qbus::Writer;
namespace acc = qbus::acc;

// What the contract's table calls: setup, one scan, and the accessor commands.
class ImageCommands {
 public:
  virtual ~ImageCommands() = default;
  virtual void setup() = 0;
  virtual void loop() = 0;
  // Runs one accessor command; its results then in the link's result.
  virtual bool accessor(const std::function<void(Writer&)>& fill, Reader* result) = 0;
};

// The contract's table over the bus. The table's entries are plain C functions without a context,
// so they reach the one adapter that is current; nothing else reaches it.
class ContractAdapter {
 public:
  explicit ContractAdapter(ImageCommands& image) : image_(image) { current_ = this; }
  ~ContractAdapter() {
    if (current_ == this) current_ = nullptr;
  }
  ContractAdapter(const ContractAdapter&) = delete;
  ContractAdapter& operator=(const ContractAdapter&) = delete;

  QeloFirmwareContract table() const;

  // One accessor of the list with exactly its arguments: false when the image cannot answer.
  template <typename Acc, typename... A>
  bool tryAsk(typename Acc::Result* out, const A&... a) {
    Reader r(nullptr, 0);
    const bool ok = image_.accessor(
        [&](Writer& w) {
          w.put<uint8_t>(static_cast<uint8_t>(Acc::code));
          qbus::putArguments<Acc>(w, a...);
        },
        &r);
    if (ok) *out = qbus::getResult<Acc>(r);
    return ok;
  }
  // Its result, or fallback when the image cannot answer.
  template <typename Acc, typename... A>
  typename Acc::Result ask(typename Acc::Result fallback, const A&... a) {
    tryAsk<Acc>(&fallback, a...);
    return fallback;
  }
  template <typename Acc, typename... A>
  void tell(const A&... a) {
    Reader r(nullptr, 0);
    image_.accessor(
        [&](Writer& w) {
          w.put<uint8_t>(static_cast<uint8_t>(Acc::code));
          qbus::putArguments<Acc>(w, a...);
        },
        &r);
  }

 private:
  // A text accessor's answer copied as the firmware's own table would (always terminated).
  template <typename Acc, typename... A>
  static size_t text(char* out, size_t size, const A&... a);
  template <int Which>
  static double perStation(int32_t station) {
    return current_ ? current_->ask<acc::PerStation>(NAN, static_cast<uint8_t>(Which), station)
                    : NAN;
  }
  template <typename Acc>
  static int32_t value() {
    return current_ ? current_->ask<Acc>(0) : 0;
  }
  template <typename Acc, typename T>
  static void set(T v) {
    if (current_) current_->tell<Acc>(v);
  }

  ImageCommands& image_;
  static ContractAdapter* current_;
};

ContractAdapter* ContractAdapter::current_ = nullptr;

template <typename Acc, typename... A>
size_t ContractAdapter::text(char* out, size_t size, const A&... a) {
  std::string t;
  if (current_) {
    const auto got = current_->ask<Acc>(std::make_tuple(uint32_t{0}, qbus::Blob{nullptr, 0}), a...);
    const qbus::Blob& b = std::get<qbus::Blob>(got);
    if (b.data) t.assign(reinterpret_cast<const char*>(b.data), b.size);
    if (std::get<uint32_t>(got) > b.size) t.resize(std::get<uint32_t>(got), ' ');
  }
  if (out && size > 0) {
    const size_t n = t.size() < size - 1 ? t.size() : size - 1;
    std::memcpy(out, t.data(), n);
    out[n] = '\0';
  }
  return t.size();
}

QeloFirmwareContract ContractAdapter::table() const {
  QeloFirmwareContract t{};
  t.version = QELO_CONTRACT_VERSION;
  t.size = sizeof(QeloFirmwareContract);
  t.setup = [] {
    if (current_) current_->image_.setup();
  };
  t.loop = [] {
    if (current_) current_->image_.loop();
  };
#define QBUS_PER_STATION_ENTRY(index, member) t.member = perStation<index>;
  QBUS_PER_STATION(QBUS_PER_STATION_ENTRY)
#undef QBUS_PER_STATION_ENTRY
  t.stationMode = [](int32_t station, char* out, size_t size) {
    return text<acc::StationMode>(out, size, station);
  };
  t.pumpFlowrate = [] { return current_ ? current_->ask<acc::PumpFlowrate>(NAN) : NAN; };
  t.setPumpFlowrate = set<acc::SetPumpFlowrate, double>;
  t.overheat = value<acc::Overheat>;
  t.reboot = value<acc::Reboot>;
  t.setReboot = set<acc::SetReboot, int32_t>;
  t.clearMemory = value<acc::ClearMemory>;
  t.setClearMemory = set<acc::SetClearMemory, int32_t>;
  t.reportValue = [](const char* key, char* out, size_t size) {
    const qbus::Text k{key ? key : "", key ? static_cast<uint32_t>(std::strlen(key)) : 0};
    return text<acc::ReportValue>(out, size, k);
  };
  return t;
}

class TargetFirmware : public Firmware, private ImageCommands {
 public:
  explicit TargetFirmware(std::string image) : image_(image), link_(std::move(image)) {}
  ~TargetFirmware() override {
    TargetStats st;
    uint32_t targetSleeps = 0;
    if (stats(&st, &targetSleeps)) {
      std::fprintf(stderr,
                   "[twin] target stack high-water mark %u of %u bytes, heap peak %u bytes\n",
                   st.stackUsed, st.stackSize, st.heapPeak);
    }
    link_.printCounts(targetSleeps);
  }

  bool start() {
    if (!link_.start() || !adapter_.tryAsk<acc::Stations>(&table_.stations)) return false;
    // An image built for another machine is refused as a firmware module would be.
    std::string why;
    if (!checkContract(&table_, &why)) {
      error_ = "the controller image " + image_ + ": " + why;
      return false;
    }
    return true;
  }

  void setup() override {
    // Power-up when setup() runs: an image started before the clock took its mode (or moved)
    // starts again, so its statics see the clock the host firmware's would.
    if (link_.bootMillis() != ::millis() && !reload()) return;
    link_.command(qbus::CmdSetup, nullptr, servers_);
  }
  void loop() override { link_.command(qbus::CmdLoop, nullptr, servers_); }
  bool reload() override {
    // Other threads (the control endpoint) may read accessors meanwhile: they wait.
    std::lock_guard<std::recursive_mutex> lock(link_.mutex());
    // The figures of the run before the restart count too.
    TargetStats st;
    if (stats(&st)) peaks_ = st;
    link_.stop();
    servers_.restart();
    return start();
  }
  std::string error() const override { return error_.empty() ? link_.error() : error_; }
  const QeloFirmwareContract* contract() const override {
    return link_.connected() ? &table_ : nullptr;
  }

  bool stats(TargetStats* out, uint32_t* targetSleeps = nullptr) {
    if (!link_.command(qbus::CmdStats, nullptr, servers_) || link_.resultSize() < 12) return false;
    Reader r = link_.result();
    const auto got = qbus::getResult<qbus::cmd::Stats>(r);
    out->stackUsed = std::max(std::get<qbus::arg::StackUsed>(got).value, peaks_.stackUsed);
    out->stackSize = std::get<qbus::arg::StackSize>(got).value;
    out->heapPeak = std::max(std::get<qbus::arg::HeapPeak>(got).value, peaks_.heapPeak);
    if (targetSleeps) *targetSleeps = std::get<qbus::arg::Sleeps>(got).value;
    return true;
  }

 private:
  bool accessor(const std::function<void(Writer&)>& fill, Reader* result) override {
    if (!link_.command(qbus::CmdAccessor, fill, servers_)) return false;
    *result = link_.result();
    return true;
  }

  std::string image_;
  std::string error_;
  QemuLink link_;
  target::PlatformServers servers_;
  ContractAdapter adapter_{*this};
  QeloFirmwareContract table_ = adapter_.table();
  TargetStats peaks_;  // highest figures of the runs before the last restart
};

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
  if (!fw->start()) {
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
