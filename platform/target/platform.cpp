// The platform's declarations (platform/include/) on the emulated controller: every service of
// the machine is one request on the lockstep bus, answered by the twin from the same simulated
// machine, store, serial port and network the host build uses.
#include <Arduino.h>
#include <Ethernet.h>
#include <OptaBlue.h>
#include <Wire.h>
#include <kvstore_global_api.h>
#include <mbed.h>
#include <time.h>

#include "bus.h"

using qbus::Reader;
using qbus::Writer;

namespace {

// Turns the Arduino, mbed, expansion and Ethernet calls into bus records. A call that needs a
// result opens a request, waits in tbus::call() and decodes the answer; many without one are
// posted and travel, in order, ahead of the next request or OpDone. The state generation and the
// I2C acknowledge epoch, both refreshed by the twin's messages, decide how long cached module
// presence, port state and write statuses may be reused. All records are built through one shared
// writer, so a record must be filled completely before the next is started.
Reader call0(uint32_t op) {
  tbus::request(op);
  return tbus::call();
}

// Callers name T to fix the argument's width on the wire: a uint8_t device passed to
// call1<int32_t> travels as four bytes. The returned reader points into the incoming mailbox, so
// it has to be used up before the next call.
template <typename T>
Reader call1(uint32_t op, T a) {
  tbus::request(op).put<T>(a);
  return tbus::call();
}

// Presence of a module and the serial port's state, as last read while the machine stood still.
struct CachedBool {
  // The entry counts only while stateGeneration() still equals this.
  uint32_t generation;
  // The whole key is kept because different keys can fall on the same slot.
  uint32_t key[3];
  bool value;
  // False in the zeroed table, so an unfilled slot cannot match at generation 0 with an all-zero
  // key.
  bool valid;
};
// One entry per slot: a key that lands on a taken slot replaces what was there, which costs
// another request later but never a wrong answer.
CachedBool boolCache[16];

// Takes a plain function pointer, so a lambda given as `read` cannot capture; it gets the three
// key parts back and must rebuild its request from them.
bool cachedBool(uint32_t k0, uint32_t k1, uint32_t k2, bool (*read)(uint32_t, uint32_t, uint32_t)) {
  const uint32_t gen = tbus::stateGeneration();
  // The serial port's key (0xFF, 0, 0) gives 255 * 7 = 1785, and 1785 % 16 is slot 9.
  CachedBool& c = boolCache[(k0 * 7u + k1 * 3u + k2) % 16u];
  if (c.valid && c.generation == gen && c.key[0] == k0 && c.key[1] == k1 && c.key[2] == k2) {
    return c.value;
  }
  const bool v = read(k0, k1, k2);
  // The request itself may have moved the machine on (a new generation): keep what it read then.
  c = CachedBool{tbus::stateGeneration(), {k0, k1, k2}, v, true};
  return v;
}

// Statuses of I2C writes, by address and first byte (0x100: a probe), for one acknowledge epoch.
struct AckEntry {
  // The acknowledge epoch in which the status was learned; a different epoch makes the entry
  // stale.
  uint32_t epoch;
  // Sixteen bits wide so that 0x100, for a write without bytes, stays apart from the real first
  // bytes 0 to 255.
  uint16_t first;
  uint8_t address;
  uint8_t status;
  bool valid;
};
AckEntry ackTable[64];

// Only finds the slot: address 0x20 with first byte 1 gives 32 * 13 + 1 = 417, slot 33. Others may
// share it, so the caller must compare epoch, address and first byte before using the status.
AckEntry& ackEntry(uint8_t address, uint16_t first) {
  return ackTable[(address * 13u + first) % 64u];
}

}  // namespace

// ---------------------------------------------------------------- clock, pins, RTC
uint32_t millis() {
  // Moves only when a message from the twin arrives, so code that polls it without making a
  // request sees time stand still.
  return tbus::millisNow();
}
uint32_t micros() {
  // Steps by 1000, and the 32-bit product wraps once millis() passes 4294967, after about 71
  // minutes.
  return tbus::millisNow() * 1000u;
}
void delay(unsigned long ms) {
  // A request and not a post: its answer carries the twin's clock, so millis() is up to date when
  // delay() returns.
  call1<uint32_t>(qbus::OpDelay, static_cast<uint32_t>(ms));
}
void yield() {}

void pinMode(pin_size_t pin, PinMode mode) {
  tbus::post(qbus::OpPinMode).put<int32_t>(pin).put<int32_t>(mode);
}
// Being posted keeps the order: a later digitalRead() is a request behind this record, so the twin
// carries out the write first.
void digitalWrite(pin_size_t pin, PinStatus value) {
  tbus::post(qbus::OpDigitalWrite).put<int32_t>(pin).put<int32_t>(value);
}
PinStatus digitalRead(pin_size_t pin) {
  return call1<int32_t>(qbus::OpDigitalRead, pin).get<int32_t>() ? HIGH : LOW;
}
int analogRead(pin_size_t pin) {
  return call1<int32_t>(qbus::OpAnalogRead, pin).get<int32_t>();
}

// C linkage gives this the C library's own name, so callers of the standard time() get the twin's
// clock.
extern "C" time_t time(time_t* out) {
  const time_t t = static_cast<time_t>(call0(qbus::OpTime).get<int64_t>());
  if (out) *out = t;
  return t;
}
void set_time(time_t t) {
  // A time() that follows travels behind this record and is answered after the clock was set.
  tbus::post(qbus::OpSetTime).put<int64_t>(static_cast<int64_t>(t));
}

// ---------------------------------------------------------------- USB serial port
namespace arduino {

void UART::begin(unsigned long baud) {
  tbus::post(qbus::OpSerialBegin).put<uint32_t>(static_cast<uint32_t>(baud));
  // A post brings no answer that could raise the generation, so without this operator bool could
  // return the state cached before begin().
  tbus::invalidate();
}
void UART::begin(unsigned long baud, uint16_t) {
  // The second argument is ignored; the bus record carries only the baud rate.
  begin(baud);
}
void UART::end() {
  tbus::post(qbus::OpSerialEnd);
  tbus::invalidate();
}
// The key 0xFF cannot meet a module's key, whose low byte is a handle kind from 0 to 4.
UART::operator bool() {
  return cachedBool(0xFFu, 0, 0, [](uint32_t, uint32_t, uint32_t) {
    return call0(qbus::OpSerialBool).get<uint8_t>() != 0;
  });
}
int UART::available() {
  return call0(qbus::OpSerialAvailable).get<int32_t>();
}
int UART::read() {
  return call0(qbus::OpSerialRead).get<int32_t>();
}
int UART::peek() {
  return call0(qbus::OpSerialPeek).get<int32_t>();
}
// Nothing to push out: write() returns only after the twin has answered for the bytes it sent.
void UART::flush() {}
size_t UART::write(uint8_t b) {
  return write(&b, 1);
}
size_t UART::write(const uint8_t* buffer, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // Pieces of at most 4096 bytes leave room in the mailbox behind posted records; 10000 bytes go
    // out as 4096, 4096 and 1808.
    const uint32_t n = static_cast<uint32_t>(size - sent > 4096 ? 4096 : size - sent);
    tbus::request(qbus::OpSerialWrite).bytes(buffer + sent, n);
    const uint32_t got = tbus::call().get<uint32_t>();
    sent += got;
    // A short count ends the write, so a port that takes nothing cannot keep the loop turning; the
    // caller learns how much was sent.
    if (got < n) break;
  }
  return sent;
}

}  // namespace arduino

namespace {
// The port as the runtime library's file handle (standard output and error).
class ConsoleHandle : public mbed::FileHandle {
 public:
  ssize_t write(const void* buffer, size_t size) override {
    return static_cast<ssize_t>(Serial.write(static_cast<const uint8_t*>(buffer), size));
  }
  // Returns what is waiting and does not block: the first negative Serial.read() ends it, so an
  // idle port gives 0.
  ssize_t read(void* buffer, size_t size) override {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    while (n < size) {
      const int b = Serial.read();
      if (b < 0) break;
      out[n++] = static_cast<uint8_t>(b);
    }
    return static_cast<ssize_t>(n);
  }
};
ConsoleHandle consoleHandle;
}  // namespace

namespace arduino {

// Hands out a static object, which the caller must not delete.
UART::operator mbed::FileHandle*() {
  return &consoleHandle;
}

// ---------------------------------------------------------------- I2C
void MbedI2C::begin() {
  tbus::post(qbus::OpWireBegin);
}
void MbedI2C::end() {
  tbus::post(qbus::OpWireEnd);
}
void MbedI2C::setClock(uint32_t hz) {
  tbus::post(qbus::OpWireClock).put<uint32_t>(hz);
}
// Touches only the local buffer; nothing reaches the bus until endTransmission().
void MbedI2C::beginTransmission(uint8_t address) {
  txAddress_ = address;
  txLen_ = 0;
  txOverflow_ = false;
}
// The overflow flag stays set until the next beginTransmission(), so one refused byte makes
// endTransmission() turn down the whole message.
size_t MbedI2C::write(uint8_t b) {
  if (txLen_ >= kBufferSize) {
    txOverflow_ = true;
    return 0;
  }
  tx_[txLen_++] = b;
  return 1;
}
// Stops at the first refused byte and returns how many were queued; a zero or negative length
// queues none.
size_t MbedI2C::write(const uint8_t* data, int len) {
  int n = 0;
  while (n < len && write(data[n])) ++n;
  return static_cast<size_t>(n);
}
uint8_t MbedI2C::endTransmission(void) {
  return endTransmission(true);
}
uint8_t MbedI2C::endTransmission(bool sendStop) {
  // More bytes queued than the buffer holds: nothing is sent (the core's answer 1).
  if (txOverflow_) return 1;
  // A write's status is known from an earlier write with the same address and first byte in the
  // same acknowledge epoch: it travels with the next request and the twin checks the status.
  const uint16_t first = txLen_ ? tx_[0] : 0x100u;
  // A reference into the table, since a miss refills this same slot after the request.
  AckEntry& known = ackEntry(txAddress_, first);
  if (known.valid && known.epoch == tbus::ackEpoch() && known.address == txAddress_ &&
      known.first == first) {
    // The assumed status travels along so the twin can check it, and no round trip is spent.
    tbus::post(qbus::OpWireTransmitKnown)
        .put<uint8_t>(txAddress_)
        .put<uint8_t>(sendStop ? 1 : 0)
        .put<uint8_t>(known.status)
        .bytes(tx_, static_cast<uint32_t>(txLen_));
    return known.status;
  }
  tbus::request(qbus::OpWireTransmit)
      .put<uint8_t>(txAddress_)
      .put<uint8_t>(sendStop ? 1 : 0)
      .bytes(tx_, static_cast<uint32_t>(txLen_));
  const uint8_t status = tbus::call().get<uint8_t>();
  // The epoch as of the answer: the status holds from there.
  known = AckEntry{tbus::ackEpoch(), first, txAddress_, status, true};
  return status;
}
size_t MbedI2C::requestFrom(uint8_t address, size_t quantity) {
  return requestFrom(address, quantity, true);
}
size_t MbedI2C::requestFrom(uint8_t address, size_t quantity, bool sendStop) {
  tbus::request(qbus::OpWireRequest)
      .put<uint8_t>(address)
      .put<uint32_t>(static_cast<uint32_t>(quantity))
      .put<uint8_t>(sendStop ? 1 : 0);
  Reader r = tbus::call();
  const uint32_t n = r.get<uint32_t>();
  const uint8_t* p = r.bytes(n);
  // Unread bytes of an earlier request are dropped, even when this one brings nothing.
  rxLen_ = 0;
  rxPos_ = 0;
  // p is null when the answer is shorter than its count, and 0 is returned. Otherwise the bytes
  // are copied, because the next message overwrites the mailbox; those beyond kBufferSize are left
  // out.
  if (p) {
    for (uint32_t i = 0; i < n && i < kBufferSize; ++i) rx_[rxLen_++] = p[i];
  }
  return rxLen_;
}
int MbedI2C::available() {
  return static_cast<int>(rxLen_ - rxPos_);
}
int MbedI2C::read() {
  return rxPos_ < rxLen_ ? rx_[rxPos_++] : 0;  // the core reads 0 from an empty buffer
}
int MbedI2C::peek() {
  return rxPos_ < rxLen_ ? rx_[rxPos_] : 0;
}

}  // namespace arduino

arduino::UART Serial;
arduino::MbedI2C Wire;

// ---------------------------------------------------------------- settings store
namespace {
// A null key or path travels as an empty text, so the result code still comes from the twin.
void putKey(Writer& w, const char* key) {
  w.text(key ? key : "");
}
}  // namespace

int kv_set(const char* key, const void* buffer, size_t size, uint32_t flags) {
  // A null buffer is accepted with size 0, which stores an empty value.
  if (!key || (!buffer && size)) return MBED_ERROR_INVALID_ARGUMENT;
  Writer& w = tbus::request(qbus::OpKvSet);
  w.put<uint32_t>(flags);
  putKey(w, key);
  // The value goes last because it has no length field of its own; the record's length marks its
  // end.
  w.bytes(buffer, static_cast<uint32_t>(size));
  if (w.overflowed()) return MBED_ERROR_INVALID_SIZE;
  return tbus::call().get<int32_t>();
}
int kv_get(const char* key, void* buffer, size_t buffer_size, size_t* actual_size) {
  Writer& w = tbus::request(qbus::OpKvGet);
  w.put<uint32_t>(static_cast<uint32_t>(buffer_size));
  // These two flags tell the twin which of the caller's pointers are null, as the pointers
  // themselves cannot travel.
  w.put<uint8_t>(buffer ? 1 : 0);
  w.put<uint8_t>(actual_size ? 1 : 0);
  putKey(w, key);
  Reader r = tbus::call();
  const int32_t rc = r.get<int32_t>();
  const uint32_t actual = r.get<uint32_t>();
  const uint32_t n = r.get<uint32_t>();
  const uint8_t* p = r.bytes(n);
  if (actual_size && rc == MBED_SUCCESS) *actual_size = actual;
  // Copied only when it fits the caller's buffer; *actual_size is written on success alone.
  if (p && buffer && n <= buffer_size) memcpy(buffer, p, n);
  return rc;
}
int kv_remove(const char* key) {
  Writer& w = tbus::request(qbus::OpKvRemove);
  putKey(w, key);
  return tbus::call().get<int32_t>();
}
int kv_reset(const char* path) {
  Writer& w = tbus::request(qbus::OpKvReset);
  putKey(w, path);
  return tbus::call().get<int32_t>();
}

// ---------------------------------------------------------------- watchdog, RTOS
namespace mbed {

// One shared instance, built on first use; its methods ask the twin, so no watchdog state is
// mirrored here.
Watchdog& Watchdog::get_instance() {
  static Watchdog instance;
  return instance;
}
bool Watchdog::start(uint32_t timeout_ms) {
  return call1<uint32_t>(qbus::OpWatchdogStart, timeout_ms).get<uint8_t>() != 0;
}
bool Watchdog::stop() {
  return call0(qbus::OpWatchdogStop).get<uint8_t>() != 0;
}
// Reaches the twin with the next request or OpDone, in order: a kick before delay() is carried out
// before the delay.
void Watchdog::kick() {
  tbus::post(qbus::OpWatchdogKick);
}
bool Watchdog::is_running() const {
  return call0(qbus::OpWatchdogRunning).get<uint8_t>() != 0;
}
uint32_t Watchdog::get_timeout() const {
  return call0(qbus::OpWatchdogTimeout).get<uint32_t>();
}

}  // namespace mbed

namespace rtos {
// One thread runs everything on the target: the mutex only counts its owner's locks.
Mutex::Mutex() : impl_(nullptr) {}
Mutex::~Mutex() {}
void Mutex::lock() {}
void Mutex::unlock() {}
// Succeeds at once, because lock() takes nothing and there is never another owner to wait for.
bool Mutex::trylock() {
  return true;
}
}  // namespace rtos

// ---------------------------------------------------------------- expansion chain
Controller OptaController;

namespace {
// The index a default-constructed Expansion holds until a module is bound to it.
const uint8_t kUnbound = 255;

// Writes eight bytes whose order is fixed by the protocol. The controller pointer has no meaning
// to the twin, so only whether it is set travels, as the bound flag.
void putHandle(Writer& w, uint8_t kind, bool bound, uint8_t index, uint8_t address, int type) {
  w.put<uint8_t>(kind)
      .put<uint8_t>(bound ? 1 : 0)
      .put<uint8_t>(index)
      .put<uint8_t>(address)
      .put<int32_t>(type);
}
}  // namespace

Controller::Controller() : num_(0), lastHotPlugMs_(0) {
  dummy_.ctrl = this;
}
void Controller::begin() {
  // Presence read before the chain is started must not be reused, even if the clock does not move
  // during the request.
  tbus::invalidate();
  num_ = call0(qbus::OpOptaBegin).get<uint8_t>();
}
namespace {
// The state generation after the last update() that asked the twin.
uint32_t updatedAt = 0;
// Needed beside updatedAt, whose initial 0 could equal the generation before any update was made.
bool updated = false;
}  // namespace

void Controller::update() {
  // The chain is looked at again at most once a period and only when the clock moved: a second
  // update while the machine stands still finds what the first found, and travels with the next
  // request (the twin still carries it out, as the host firmware's would be).
  if (updated && updatedAt == tbus::stateGeneration()) {
    // No answer comes back on this path, so num_ keeps the count from the last full update.
    tbus::post(qbus::OpOptaUpdate);
    return;
  }
  tbus::invalidate();
  num_ = call0(qbus::OpOptaUpdate).get<uint8_t>();
  updated = true;
  // Taken after the answer, which may itself have raised the generation; an earlier value would
  // make the next update() ask again for nothing.
  updatedAt = tbus::stateGeneration();
}
Opta::Expansion& Controller::getExpansion(int device) {
  tbus::invalidate();
  Reader r = call1<int32_t>(qbus::OpOptaGet, device);
  const bool bound = r.get<uint8_t>() != 0;
  // slots_ is indexed only when the twin reports the device bound; any other number gets dummy_.
  // The returned reference is to shared storage: the next call for the same device, or for another
  // unbound one, overwrites it.
  Opta::Expansion& e = bound ? slots_[device].exp : dummy_;
  e = Opta::Expansion();
  // The reset above cleared the controller pointer, so it is set again, for dummy_ too.
  e.ctrl = this;
  e.index = r.get<uint8_t>();
  e.i2c_address = r.get<uint8_t>();
  e.type = static_cast<uint8_t>(r.get<int32_t>());
  num_ = r.get<uint8_t>();
  return e;
}
uint8_t Controller::getExpansionType(uint8_t device) {
  return call1<int32_t>(qbus::OpOptaType, device).get<uint8_t>();
}
uint8_t Controller::getExpansionI2Caddress(uint8_t device) {
  return call1<int32_t>(qbus::OpOptaAddress, device).get<uint8_t>();
}

namespace Opta {

namespace {
// One bit per type number, tested by copyIfType().
const unsigned kAnalogTypes = 1u << EXPANSION_OPTA_ANALOG;
const unsigned kDigitalTypes =
    (1u << EXPANSION_OPTA_DIGITAL_MEC) | (1u << EXPANSION_OPTA_DIGITAL_STS);

// Returns the bus's shared writer with the handle already in place; the caller adds its arguments
// and then must make the call itself.
Writer& handleRequest(uint32_t op, uint8_t kind, const Controller* ctrl, uint8_t index,
                      uint8_t address, int type) {
  Writer& w = tbus::request(op);
  putHandle(w, kind, ctrl != nullptr, index, address, type);
  return w;
}
Writer& handlePost(uint32_t op, uint8_t kind, const Controller* ctrl, uint8_t index,
                   uint8_t address, int type) {
  Writer& w = tbus::post(op);
  putHandle(w, kind, ctrl != nullptr, index, address, type);
  return w;
}
// Packs kind, bound flag and index into the first key part: an analog handle (kind 1) with a
// controller and index 2 gives 0x20101. The lambda takes the parts out again, since it cannot
// capture.
bool present(uint8_t kind, const Controller* ctrl, uint8_t index, uint8_t address, int type) {
  return cachedBool(kind | (ctrl ? 0x100u : 0u) | (static_cast<uint32_t>(index) << 16), address,
                    static_cast<uint32_t>(type), [](uint32_t k0, uint32_t k1, uint32_t k2) {
                      Writer& w = tbus::request(qbus::OpExpBool);
                      putHandle(w, static_cast<uint8_t>(k0 & 0xFF), (k0 & 0x100u) != 0,
                                static_cast<uint8_t>(k0 >> 16), static_cast<uint8_t>(k1),
                                static_cast<int>(k2));
                      return tbus::call().get<uint8_t>() != 0;
                    });
}
}  // namespace

Expansion::Expansion() : index(kUnbound), type(0), i2c_address(0), ctrl(nullptr) {}
void Expansion::copyIfType(const Expansion& other, unsigned typeMask) {
  // Types outside 1 to 31 are refused before the shift, which is undefined for 32 and above.
  if (other.type > 0 && other.type < 32 && (typeMask & (1u << other.type))) {
    *this = other;
    return;
  }
  // Saved before the reset, in case `other` is this very object. A handle of the wrong type is
  // emptied but still knows its controller.
  Controller* c = other.ctrl;
  *this = Expansion();
  ctrl = c;
}
bool Expansion::bound() const {
  return present(qbus::KindBase, ctrl, index, i2c_address, type);
}
// The module's own presence test, by the type the handle holds.
Expansion::operator bool() {
  switch (type) {
    case EXPANSION_OPTA_ANALOG:
      return present(qbus::KindAnalog, ctrl, index, i2c_address, type);
    case EXPANSION_OPTA_DIGITAL_STS:
      return present(qbus::KindStSolid, ctrl, index, i2c_address, type);
    case EXPANSION_OPTA_DIGITAL_MEC:
      return present(qbus::KindMech, ctrl, index, i2c_address, type);
    case EXPANSION_NOT_VALID:
      // Answered here without a request, as there is no module to ask about.
      return false;
    default:
      return bound();
  }
}

// A module of another type leaves an empty handle, with index 255 and type 0, instead of failing.
AnalogExpansion::AnalogExpansion(Expansion& other) {
  copyIfType(other, kAnalogTypes);
}
AnalogExpansion::~AnalogExpansion() {}
void AnalogExpansion::beginChannelAsAdc(uint8_t ch, OaAdcType_t t, bool pull_down, bool rejection,
                                        bool diagnostic, uint8_t ma) {
  // Posted, so the caller gets no sign of whether the configuration was accepted.
  handlePost(qbus::OpAnAdcConfig, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch)
      .put<uint8_t>(static_cast<uint8_t>(t))
      .put<uint8_t>(pull_down)
      .put<uint8_t>(rejection)
      .put<uint8_t>(diagnostic)
      .put<uint8_t>(ma);
}
void AnalogExpansion::beginChannelAsDac(uint8_t ch, OaDacType_t t, bool limit_current,
                                        bool enable_slew, OaDacSlewRate_t sr) {
  handlePost(qbus::OpAnDacConfig, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch)
      .put<uint8_t>(static_cast<uint8_t>(t))
      .put<uint8_t>(limit_current)
      .put<uint8_t>(enable_slew)
      .put<uint8_t>(static_cast<uint8_t>(sr));
}
int AnalogExpansion::analogRead(int pin, bool update) {
  handleRequest(qbus::OpAnRead, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(pin)
      .put<uint8_t>(update);
  return tbus::call().get<int32_t>();
}
void AnalogExpansion::pinVoltage(uint8_t ch, float voltage, bool update) {
  handlePost(qbus::OpAnSetVoltage, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch)
      .put<float>(voltage)
      .put<uint8_t>(update);
}
float AnalogExpansion::pinVoltage(uint8_t ch, bool update) {
  // The value is dropped; the read is made for its update flag, so that the voltage asked for next
  // is fresh. This costs a second round trip.
  if (update) analogRead(ch, true);
  handleRequest(qbus::OpAnGetVoltage, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch);
  return tbus::call().get<float>();
}
void AnalogExpansion::setPwm(uint8_t ch, uint32_t period, uint32_t pulse) {
  handlePost(qbus::OpAnPwm, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch)
      .put<uint32_t>(period)
      .put<uint32_t>(pulse);
}
// Period and pulse are not remembered on this side; a setPwm() posted just before is carried out
// ahead of this request.
uint32_t AnalogExpansion::getPwmPeriod(uint8_t ch) {
  handleRequest(qbus::OpAnPwmPeriod, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch);
  return tbus::call().get<uint32_t>();
}
uint32_t AnalogExpansion::getPwmPulse(uint8_t ch) {
  handleRequest(qbus::OpAnPwmPulse, qbus::KindAnalog, ctrl, index, i2c_address, type)
      .put<uint8_t>(ch);
  return tbus::call().get<uint32_t>();
}

DigitalExpansion::DigitalExpansion(Expansion& other) {
  copyIfType(other, kDigitalTypes);
}
DigitalExpansion::~DigitalExpansion() {}
void DigitalExpansion::digitalWrite(int pin, PinStatus st, bool update) {
  // The kind names the class the call was made through, while the type in the handle tells which
  // of the two digital modules it is.
  handlePost(qbus::OpDgWrite, qbus::KindDigital, ctrl, index, i2c_address, type)
      .put<uint8_t>(static_cast<uint8_t>(pin))
      .put<uint8_t>(static_cast<uint8_t>(st))
      .put<uint8_t>(update);
}
// Pin writes made with update false arrive before this record, so one call can put several of them
// out together.
void DigitalExpansion::updateDigitalOutputs() {
  handlePost(qbus::OpDgUpdateOutputs, qbus::KindDigital, ctrl, index, i2c_address, type);
}
void DigitalExpansion::updateDigitalInputs() {
  handlePost(qbus::OpDgUpdateInputs, qbus::KindDigital, ctrl, index, i2c_address, type);
}
PinStatus DigitalExpansion::digitalRead(int pin, bool update) {
  handleRequest(qbus::OpDgRead, qbus::KindDigital, ctrl, index, i2c_address, type)
      .put<uint8_t>(static_cast<uint8_t>(pin))
      .put<uint8_t>(update);
  return tbus::call().get<uint8_t>() ? HIGH : LOW;
}
int DigitalExpansion::analogRead(int pin, bool update) {
  handleRequest(qbus::OpDgAnalog, qbus::KindDigital, ctrl, index, i2c_address, type)
      .put<uint8_t>(static_cast<uint8_t>(pin))
      .put<uint8_t>(update);
  return tbus::call().get<int32_t>();
}

// Accepts one type only, where DigitalExpansion takes both digital modules.
DigitalStSolidExpansion::DigitalStSolidExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_STS);
}
DigitalStSolidExpansion::~DigitalStSolidExpansion() {}
DigitalMechExpansion::DigitalMechExpansion(Expansion& other) {
  copyIfType(other, 1u << EXPANSION_OPTA_DIGITAL_MEC);
}
DigitalMechExpansion::~DigitalMechExpansion() {}

}  // namespace Opta

// ---------------------------------------------------------------- Ethernet
EthernetClass Ethernet;

namespace {
// Uses IPAddress's own 32-bit form, the same one ethAddress() builds from, so neither side of the
// pair swaps bytes.
uint32_t ipValue(IPAddress a) {
  return static_cast<uint32_t>(a);
}
}  // namespace

int EthernetClass::begin(uint8_t* mac, IPAddress ip, IPAddress dns, IPAddress gateway,
                         IPAddress subnet, unsigned long timeout, unsigned long responseTimeout) {
  Writer& w = tbus::request(qbus::OpEthBegin);
  // A null mac is sent as six zero bytes, which keeps the payload at a fixed 6 + 6 * 4 = 30 bytes.
  uint8_t m[6] = {0, 0, 0, 0, 0, 0};
  if (mac) memcpy(m, mac, 6);
  // The order here is address, DNS, gateway, subnet; it differs from the numbering ethAddress()
  // uses, where 1 is the subnet and 3 the DNS server.
  w.bytes(m, 6)
      .put<uint32_t>(ipValue(ip))
      .put<uint32_t>(ipValue(dns))
      .put<uint32_t>(ipValue(gateway))
      .put<uint32_t>(ipValue(subnet))
      .put<uint32_t>(static_cast<uint32_t>(timeout))
      .put<uint32_t>(static_cast<uint32_t>(responseTimeout));
  return tbus::call().get<int32_t>();
}
namespace {
IPAddress ethAddress(uint8_t which) {
  return IPAddress(call1<uint8_t>(qbus::OpEthAddress, which).get<uint32_t>());
}
}  // namespace
IPAddress EthernetClass::localIP() {
  return ethAddress(0);
}
IPAddress EthernetClass::subnetMask() {
  return ethAddress(1);
}
IPAddress EthernetClass::gatewayIP() {
  return ethAddress(2);
}
IPAddress EthernetClass::dnsServerIP() {
  return ethAddress(3);
}

// A negative id means no server was begun, and there is nothing to drop.
EthernetServer::~EthernetServer() {
  if (id_ >= 0) tbus::post(qbus::OpServerDrop).put<int32_t>(id_);
}
void EthernetServer::begin() {
  // A repeated begin() gives the old server up, and waits for that, before the port is opened
  // again.
  if (id_ >= 0) call1<int32_t>(qbus::OpServerDrop, id_);
  id_ = call1<uint16_t>(qbus::OpServerBegin, port_).get<int32_t>();
}
EthernetClient EthernetServer::available(uint8_t* status) {
  return accept(status);
}
EthernetClient EthernetServer::accept(uint8_t* status) {
  // Cleared first so the caller finds a defined status on the early return as well.
  if (status) *status = 0;
  if (id_ < 0) return EthernetClient();
  const int32_t id = call1<int32_t>(qbus::OpServerAvailable, id_).get<int32_t>();
  if (status && id >= 0) *status = 1;
  // The new client takes over the id and drops it when destroyed; -1 gives a client without a
  // connection.
  return EthernetClient(id);
}

// The twin issues a separate id for the copy, since each object drops its own id on destruction
// and a shared one would be dropped twice.
EthernetClient::EthernetClient(const EthernetClient& other)
    : id_(other.id_ >= 0 ? call1<int32_t>(qbus::OpClientCopy, other.id_).get<int32_t>() : -1) {}
EthernetClient& EthernetClient::operator=(const EthernetClient& other) {
  if (this == &other) return *this;
  // Copied before the old id is dropped, so a connection both objects refer to is not let go in
  // between.
  const int copy =
      other.id_ >= 0 ? call1<int32_t>(qbus::OpClientCopy, other.id_).get<int32_t>() : -1;
  if (id_ >= 0) call1<int32_t>(qbus::OpClientDrop, id_);
  id_ = copy;
  return *this;
}
EthernetClient::~EthernetClient() {
  if (id_ >= 0) tbus::post(qbus::OpClientDrop).put<int32_t>(id_);
}
EthernetClient::operator bool() {
  // Without an id the answer is false and no request is made; the methods below test id_ in the
  // same way.
  return id_ >= 0 && call1<int32_t>(qbus::OpClientBool, id_).get<uint8_t>() != 0;
}
uint8_t EthernetClient::connected() {
  return id_ >= 0 ? call1<int32_t>(qbus::OpClientConnected, id_).get<uint8_t>() : 0;
}
int EthernetClient::available() {
  return id_ >= 0 ? call1<int32_t>(qbus::OpClientAvailable, id_).get<int32_t>() : 0;
}
int EthernetClient::read() {
  return id_ >= 0 ? call1<int32_t>(qbus::OpClientRead, id_).get<int32_t>() : -1;
}
int EthernetClient::read(uint8_t* buffer, size_t size) {
  if (id_ < 0) return -1;
  tbus::request(qbus::OpClientReadBuffer)
      .put<int32_t>(id_)
      .put<uint32_t>(static_cast<uint32_t>(size > 4096 ? 4096 : size));
  Reader r = tbus::call();
  const int32_t rc = r.get<int32_t>();
  // Zero and negative results are handed back unchanged, with the buffer untouched.
  if (rc > 0) {
    const uint8_t* p = r.bytes(static_cast<uint32_t>(rc));
    if (p) memcpy(buffer, p, static_cast<size_t>(rc));
  }
  return rc;
}
int EthernetClient::peek() {
  return id_ >= 0 ? call1<int32_t>(qbus::OpClientPeek, id_).get<int32_t>() : -1;
}
size_t EthernetClient::write(uint8_t b) {
  return write(&b, 1);
}
size_t EthernetClient::write(const uint8_t* buffer, size_t size) {
  if (id_ < 0) return 0;
  size_t sent = 0;
  while (sent < size) {
    const uint32_t n = static_cast<uint32_t>(size - sent > 4096 ? 4096 : size - sent);
    tbus::request(qbus::OpClientWrite).put<int32_t>(id_).bytes(buffer + sent, n);
    const uint32_t got = tbus::call().get<uint32_t>();
    sent += got;
    // A short count ends the write early. For 5000 bytes the pieces are 4096 and 904; if the first
    // is cut to 1000, the function returns 1000.
    if (got < n) break;
  }
  return sent;
}
// Keeps id_, so the twin's client is still dropped by the destructor or by an assignment.
void EthernetClient::stop() {
  if (id_ >= 0) tbus::post(qbus::OpClientStop).put<int32_t>(id_);
}
