// The target's command loop: waits for the twin's commands and carries them out through the
// firmware's own table of entry points and accessors.
#include <math.h>

#include "bus.h"
#include "contract/firmware_contract.h"
#include "target.h"

namespace {

// Serves one twin command per turn: main blocks in nextCommand, runs setup, a scan, an accessor or
// the statistics, opens the result record with done() and rings it out with sendDone. An accessor
// is decoded from its id and arguments and passed to the firmware's contract table, and its
// results are gathered apart from the mailbox. The same path serves accessors that arrive while a
// running command waits for the twin. Station readings are chosen by index, and an index above 6
// gives NaN.
double perStation(const QeloFirmwareContract& c, uint8_t which, int32_t station) {
  switch (which) {
    case 0:
      return c.pressureSetpoint(station);
    case 1:
      return c.pressureState(station);
    case 2:
      return c.inputPumpSpeedState(station);
    case 3:
      return c.outputPumpSpeedState(station);
    case 4:
      return c.fluidTemperatureSetpoint(station);
    case 5:
      return c.fluidTemperatureState(station);
    case 6:
      return c.auxHeaterTemperatureSetpoint(station);
    default:
      return NAN;
  }
}

char text[8192];

void accessor(const QeloFirmwareContract& c, qbus::Reader& in, qbus::Writer& out) {
  const uint8_t id = in.get<uint8_t>();
  switch (id) {
    case qbus::AccStations:
      out.put<int32_t>(c.stations);
      break;
    case qbus::AccPerStation: {
      const uint8_t which = in.get<uint8_t>();
      // `which` is read in a statement of its own because C++ leaves the order of argument
      // evaluation open, and the two reads must follow the payload's order.
      out.put<double>(perStation(c, which, in.get<int32_t>()));
      break;
    }
    case qbus::AccStationMode: {
      const size_t n = c.stationMode(in.get<int32_t>(), text, sizeof text);
      out.put<uint32_t>(static_cast<uint32_t>(n));
      out.bytes(text, static_cast<uint32_t>(n < sizeof text ? n : sizeof text - 1));
      break;
    }
    case qbus::AccPumpFlowrate:
      out.put<double>(c.pumpFlowrate());
      break;
    case qbus::AccSetPumpFlowrate:
      c.setPumpFlowrate(in.get<double>());
      break;
    case qbus::AccOverheat:
      out.put<int32_t>(c.overheat());
      break;
    case qbus::AccReboot:
      out.put<int32_t>(c.reboot());
      break;
    case qbus::AccSetReboot:
      c.setReboot(in.get<int32_t>());
      break;
    case qbus::AccClearMemory:
      out.put<int32_t>(c.clearMemory());
      break;
    case qbus::AccSetClearMemory:
      c.setClearMemory(in.get<int32_t>());
      break;
    case qbus::AccReportValue: {
      const uint32_t n = in.get<uint32_t>();
      const uint8_t* key = in.bytes(n);
      // bytes() gives null when the payload holds fewer than n bytes; the answer is then a bare
      // zero length.
      if (!key || n >= sizeof text) {
        out.put<uint32_t>(0);
        break;
      }
      char name[256];
      // The key comes without a terminator, so at most 255 bytes are copied and a zero is added.
      const uint32_t k = n < sizeof name - 1 ? n : sizeof name - 1;
      for (uint32_t i = 0; i < k; ++i) name[i] = static_cast<char>(key[i]);
      name[k] = '\0';
      const size_t len = c.reportValue(name, text, sizeof text);
      out.put<uint32_t>(static_cast<uint32_t>(len));
      out.bytes(text, static_cast<uint32_t>(len < sizeof text ? len : sizeof text - 1));
      break;
    }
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
        // Opened only after setup() has returned, since its requests fill the same outgoing
        // mailbox.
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
        tbus::done()
            .put<uint32_t>(target::stackUsed())
            .put<uint32_t>(target::stackSize())
            .put<uint32_t>(target::heapPeak())
            .put<uint32_t>(tbus::sleeps());
        break;
      default:
        // An unknown command is still ended, with an empty result, so the twin gets its OpDone.
        tbus::done();
        break;
    }
    // Operations still posted by the command leave here, ahead of the OpDone record.
    tbus::sendDone();
  }
}
