// The target's command loop: waits for the twin's commands and carries them out through the
// firmware's own table of entry points and accessors.
#include <math.h>

#include <tuple>

#include "bus.h"
#include "contract/firmware_contract.h"
#include "target.h"

namespace {

namespace acc = qbus::acc;

char text[8192];

// A text of the firmware as it travels: its full length, and as much of it as the buffer held.
std::tuple<uint32_t, qbus::Blob> textAnswer(size_t n) {
  return std::make_tuple(static_cast<uint32_t>(n),
                         qbus::Blob{reinterpret_cast<const uint8_t*>(text),
                                    static_cast<uint32_t>(n < sizeof text ? n : sizeof text - 1)});
}

// The accessors of the list (bus_operations.h) on the firmware's own table.
struct AccessorServer {
  const QeloFirmwareContract& c;

  int32_t on(acc::Stations) { return c.stations; }
  double on(acc::PerStation, uint8_t which, int32_t station) {
    switch (which) {
#define QBUS_PER_STATION_CASE(index, member) \
  case index:                                \
    return c.member(station);
      QBUS_PER_STATION(QBUS_PER_STATION_CASE)
#undef QBUS_PER_STATION_CASE
      default:
        return NAN;
    }
  }
  std::tuple<uint32_t, qbus::Blob> on(acc::StationMode, int32_t station) {
    return textAnswer(c.stationMode(station, text, sizeof text));
  }
  double on(acc::PumpFlowrate) {
    return c.pumpFlowrate();
  }
  void on(acc::SetPumpFlowrate, double v) {
    c.setPumpFlowrate(v);
  }
  int32_t on(acc::Overheat) {
    return c.overheat();
  }
  int32_t on(acc::Reboot) {
    return c.reboot();
  }
  void on(acc::SetReboot, int32_t v) {
    c.setReboot(v);
  }
  int32_t on(acc::ClearMemory) {
    return c.clearMemory();
  }
  void on(acc::SetClearMemory, int32_t v) {
    c.setClearMemory(v);
  }
  std::tuple<uint32_t, qbus::Blob> on(acc::ReportValue, qbus::Text key) {
    if (!key.data || key.size >= sizeof text) return textAnswer(0);
    char name[256];
    const uint32_t k = key.size < sizeof name - 1 ? key.size : sizeof name - 1;
    for (uint32_t i = 0; i < k; ++i) name[i] = key.data[i];
    name[k] = '\0';
    return textAnswer(c.reportValue(name, text, sizeof text));
  }
};

void accessor(const QeloFirmwareContract& c, qbus::Reader& in, qbus::Writer& out) {
  AccessorServer server{c};
  switch (in.get<uint8_t>()) {
#define QBUS_ACCESSOR_CASE(name, code, ...)      \
  case code:                                     \
    qbus::serveWith<acc::name>(server, in, out); \
    break;
    QBUS_ACCESSORS(QBUS_ACCESSOR_CASE)
#undef QBUS_ACCESSOR_CASE
    default:
      break;
  }
}

// Reads the accessor into a buffer of its own, then ends the command with it: reading a report
// value may make requests (a driver's position), which use the outgoing mailbox meanwhile. The
// arguments are all read before the first request.
void answerAccessor(const QeloFirmwareContract& c, qbus::Reader& in) {
  // Static, which keeps 8208 bytes off the stack; the 16 extra bytes leave room for the length in
  // front of the text.
  static uint8_t results[sizeof text + 16];
  qbus::Writer local(results, sizeof results);
  accessor(c, in, local);
  tbus::done().bytes(results, local.length());
}

// Out of line: its results would otherwise sit in the command loop's frame, below every scan.
__attribute__((noinline)) void answerStats() {
  qbus::putResult<qbus::cmd::Stats>(
      tbus::done(),
      std::make_tuple(qbus::arg::StackUsed{target::stackUsed()},
                      qbus::arg::StackSize{target::stackSize()},
                      qbus::arg::HeapPeak{target::heapPeak()}, qbus::arg::Sleeps{tbus::sleeps()}));
}

// Sends its own OpDone, because call() goes straight back to waiting after the handler returns.
void nestedAccessor(qbus::Reader& in) {
  answerAccessor(*qelo_firmware_contract(), in);
  tbus::sendDone();
}

}  // namespace

int main() {
  const QeloFirmwareContract& c = *qelo_firmware_contract();
  tbus::onNestedAccessor(nestedAccessor);
  tbus::debugText("[target] ready\n");
  for (;;) {
    uint32_t command = 0;
    qbus::Reader in = tbus::nextCommand(&command);
    switch (command) {
      case qbus::CmdSetup:
        c.setup();
        tbus::done();
        break;
      case qbus::CmdLoop:
        c.loop();
        tbus::done();
        break;
      case qbus::CmdAccessor:
        answerAccessor(c, in);
        break;
      case qbus::CmdStats:
        answerStats();
        break;
      default:
        tbus::done();
        break;
    }
    tbus::sendDone();
  }
}
