// The lockstep bus between the controller image on the emulated Cortex-M7 and the twin.
//
// Two mailboxes in the shared PSRAM (a file both QEMU and the twin map), one per direction. The
// sender fills its mailbox and raises its seq last; the receiver watches seq for a short while
// and, when nothing came, says it is asleep and waits for a doorbell byte on UART1, which the
// sender rings only for a receiver that said so (the twin also looks again, and rings a sleeping
// target again, after each millisecond it waits, so a doorbell lost in between is late, never
// missed). The twin
// sends a command (run setup, run one scan at t ms, read an accessor); while the target carries it
// out, every platform operation is one request from the target and one answer from the twin; the
// target ends the command with OpDone. Numbers are little-endian, as both sides are. Shared by the
// target layer (C++14, freestanding) and the twin (C++17).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace qbus {

const uint32_t kPsramBase = 0x60000000u;
const uint32_t kPsramSize = 16u * 1024u * 1024u;
const uint32_t kMailboxSize = 0x10000u;
const uint32_t kToTargetOffset = 0;           // twin -> target
const uint32_t kToTwinOffset = kMailboxSize;  // target -> twin
const uint32_t kMagic = 0x51425553u;          // "QBUS"

struct Mailbox {
  uint32_t magic;
  uint32_t seq;       // raised by the sender for each message
  uint32_t op;        // command, request or answer code
  uint32_t millis;    // the twin's millis() when it answers or commands; unused target -> twin
  uint32_t length;    // bytes used in data
  uint32_t asleep;    // set by the receiver of this mailbox while it waits for a doorbell
  uint32_t ackEpoch;  // twin -> target: the I2C bus's acknowledge epoch (platform/host/i2c.h)
  uint8_t data[kMailboxSize - 28];
};
const uint32_t kMaxPayload = sizeof(Mailbox::data);

// Commands, twin -> target; each ends with OpDone from the target.
enum Command : uint32_t {
  CmdSetup = 1,     // run setup()
  CmdLoop = 2,      // run loop() once (millis in the header)
  CmdAccessor = 3,  // read or write one contract accessor (u8 id, arguments)
  CmdStats =
      4,  // stack high-water mark and heap peak (u32 stack used, u32 stack size, u32 heap peak)
};

// Requests, target -> twin. One message holds a batch of records (u32 op, u32 length, payload):
// operations without a result posted since the last request, then the request itself (or OpDone,
// OpHalt), which alone is answered (OpAnswer with its results).
enum Op : uint32_t {
  OpDone = 100,  // the command is done; payload: its results
  OpHalt,        // the target stopped (fault, abort, failed assertion, exit); payload: text
  OpAnswer,      // twin -> target: answer to a request
  OpFlush,       // nothing: sends the posted operations before it

  OpDelay = 110,   // u32 ms
  OpPinMode,       // i32 pin, i32 mode
  OpDigitalWrite,  // i32 pin, i32 value
  OpDigitalRead,   // i32 pin -> i32
  OpAnalogRead,    // i32 pin -> i32
  OpTime,          // -> i64 seconds
  OpSetTime,       // i64 seconds

  OpSerialBegin = 130,  // u32 baud
  OpSerialEnd,
  OpSerialBool,       // -> u8
  OpSerialAvailable,  // -> i32
  OpSerialRead,       // -> i32
  OpSerialPeek,       // -> i32
  OpSerialWrite,      // bytes -> u32 written

  OpWireBegin = 150,
  OpWireEnd,
  OpWireClock,     // u32 hz
  OpWireTransmit,  // u8 address, u8 stop, bytes -> u8 status
  OpWireRequest,   // u8 address, u32 quantity, u8 stop -> bytes
  // u8 address, u8 stop, u8 status, bytes: a write whose status the target knows from an earlier
  // one (same address and first byte, same acknowledge epoch), posted; the twin checks it.
  OpWireTransmitKnown,

  OpKvSet = 170,  // u32 flags, u32 key length, key, value bytes -> i32
  OpKvGet,        // u32 buffer size, key -> i32 result, u32 actual size, bytes
  OpKvRemove,     // key -> i32
  OpKvReset,      // path -> i32

  OpWatchdogStart = 180,  // u32 timeout -> u8
  OpWatchdogStop,         // -> u8
  OpWatchdogKick,
  OpWatchdogRunning,  // -> u8
  OpWatchdogTimeout,  // -> u32

  OpOptaBegin = 190,  // -> u8 number of modules
  OpOptaUpdate,       // -> u8 number
  OpOptaGet,          // i32 device -> u8 bound, u8 index, u8 address, i32 type, u8 number
  OpOptaType,         // i32 device -> u8
  OpOptaAddress,      // i32 device -> u8
  // A module handle travels as: u8 kind, u8 bound, u8 index, u8 address, i32 type.
  OpExpBool,       // handle -> u8
  OpAnAdcConfig,   // handle, u8 ch, u8 type, u8 pull-down, u8 rejection, u8 diagnostic, u8 ma
  OpAnDacConfig,   // handle, u8 ch, u8 type, u8 limit, u8 slew, u8 rate
  OpAnRead,        // handle, u8 ch, u8 update -> i32
  OpAnSetVoltage,  // handle, u8 ch, f32 volts, u8 update
  OpAnGetVoltage,  // handle, u8 ch -> f32
  OpAnPwm,         // handle, u8 ch, u32 period, u32 pulse
  OpAnPwmPeriod,   // handle, u8 ch -> u32
  OpAnPwmPulse,    // handle, u8 ch -> u32
  OpAnFunction,    // handle, u8 ch -> u8
  OpDgWrite,       // handle, u8 pin, u8 state, u8 update
  OpDgUpdateOutputs,
  OpDgUpdateInputs,
  OpDgRead,     // handle, u8 pin, u8 update -> u8
  OpDgAnalog,   // handle, u8 pin, u8 update -> i32
  OpDgOutputs,  // handle -> u8

  OpEthBegin = 230,    // 6 mac, 4x u32 addresses, u32 timeout, u32 response -> i32
  OpEthAddress,        // u8 which (0 local, 1 subnet, 2 gateway, 3 dns) -> u32
  OpServerBegin,       // u16 port -> i32 server id
  OpServerAvailable,   // i32 server -> i32 client (-1: none)
  OpServerDrop,        // i32 server
  OpClientCopy,        // i32 client -> i32 new client
  OpClientDrop,        // i32 client
  OpClientBool,        // i32 -> u8
  OpClientConnected,   // i32 -> u8
  OpClientAvailable,   // i32 -> i32
  OpClientRead,        // i32 -> i32
  OpClientReadBuffer,  // i32, u32 size -> i32 result, bytes
  OpClientPeek,        // i32 -> i32
  OpClientWrite,       // i32, bytes -> u32
  OpClientStop,        // i32
};

// Module handle kinds.
enum HandleKind : uint8_t { KindBase = 0, KindAnalog, KindDigital, KindStSolid, KindMech };

// Little-endian writer and reader over a mailbox's data; overruns are noticed, never made.
class Writer {
 public:
  Writer(uint8_t* buf, uint32_t cap) : buf_(buf), cap_(cap), len_(0), over_(false) {}
  template <typename T>
  Writer& put(T v) {
    return bytes(&v, sizeof v);
  }
  Writer& bytes(const void* p, uint32_t n) {
    if (n > cap_ - len_) {
      over_ = true;
      return *this;
    }
    if (n) memcpy(buf_ + len_, p, n);
    len_ += n;
    return *this;
  }
  // A length-prefixed text.
  Writer& text(const char* s) {
    const uint32_t n = s ? static_cast<uint32_t>(strlen(s)) : 0;
    put<uint32_t>(n);
    return bytes(s, n);
  }
  uint32_t length() const { return len_; }
  bool overflowed() const { return over_; }

 private:
  uint8_t* buf_;
  uint32_t cap_;
  uint32_t len_;
  bool over_;
};

class Reader {
 public:
  Reader(const uint8_t* buf, uint32_t len) : buf_(buf), len_(len), pos_(0), bad_(false) {}
  template <typename T>
  T get() {
    T v{};
    if (sizeof v > len_ - pos_) {
      bad_ = true;
      pos_ = len_;
      return v;
    }
    memcpy(&v, buf_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  // n bytes in place, or null when fewer remain.
  const uint8_t* bytes(uint32_t n) {
    if (n > len_ - pos_) {
      bad_ = true;
      pos_ = len_;
      return nullptr;
    }
    const uint8_t* p = buf_ + pos_;
    pos_ += n;
    return p;
  }
  uint32_t remaining() const { return len_ - pos_; }
  const uint8_t* rest() {
    const uint8_t* p = buf_ + pos_;
    pos_ = len_;
    return p;
  }
  bool bad() const { return bad_; }

 private:
  const uint8_t* buf_;
  uint32_t len_;
  uint32_t pos_;
  bool bad_;
};

}  // namespace qbus

namespace qbus {

// Contract accessors read over the bus (CmdAccessor: u8 id, then its arguments).
enum Accessor : uint8_t {
  AccStations = 1,     // -> i32
  AccPerStation,       // u8 which (0..6 in the table's order), i32 station -> f64
  AccStationMode,      // i32 station -> text
  AccPumpFlowrate,     // -> f64
  AccSetPumpFlowrate,  // f64
  AccOverheat,         // -> i32
  AccReboot,           // -> i32
  AccSetReboot,        // i32
  AccClearMemory,      // -> i32
  AccSetClearMemory,   // i32
  AccReportValue,      // key -> text
};

}  // namespace qbus
