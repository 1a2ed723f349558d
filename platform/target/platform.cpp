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

#include <tuple>

#include "bus.h"

namespace op = qbus::op;
using tbus::ask;
using tbus::post;

namespace {

// Presence of a module and the serial port's state, as last read while the machine stood still.
struct CachedBool {
  // The counter value read after the answer arrived. The entry serves only while
  // tbus::stateGeneration() still equals it, so a stale answer needs no clearing.
  uint32_t generation;
  // The question in full, since different questions can share a slot. cachedBool compares all
  // three words before it trusts the value.
  uint32_t key[3];
  bool value;
  // False throughout the zero-initialised table. Without it, a slot that was never filled could
  // pass for an answer to key 0, 0, 0 at generation 0.
  bool valid;
};
CachedBool boolCache[16];

// Answers from the table if the same question was asked in the same generation, otherwise calls
// read and overwrites the slot. Two questions that share a slot evict each other, which costs
// another request but gives no wrong answer.
bool cachedBool(uint32_t k0, uint32_t k1, uint32_t k2, bool (*read)(uint32_t, uint32_t, uint32_t)) {
  const uint32_t gen = tbus::stateGeneration();
  // For the serial port's key 0xFF, 0, 0 this is 255 * 7 = 1785, and 1785 % 16 = slot 9.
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
  uint32_t epoch;
  // Wider than a byte so that 0x100, a write without data, stays distinct from a write whose first
  // byte is 0x00.
  uint16_t first;
  uint8_t address;
  uint8_t status;
  bool valid;
};
AckEntry ackTable[64];

// Picks the slot only; it may hold another address or first byte, so the caller has to compare
// both. A probe of address 0x20 gives 32 * 13 + 256 = 672, and 672 % 64 = slot 32.
AckEntry& ackEntry(uint8_t address, uint16_t first) {
  return ackTable[(address * 13u + first) % 64u];
}

// Bytes to the twin in pieces that fit a message, until one is taken only in part.
template <typename Send>
size_t writeInPieces(const uint8_t* buffer, size_t size, Send send) {
  // Counts the bytes taken, not those offered. Of 10000 bytes, pieces of 4096, 4096 and 1808 are
  // offered; if only 1000 of the second are taken, the loop ends and 5096 is returned.
  size_t sent = 0;
  while (sent < size) {
    const uint32_t n = static_cast<uint32_t>(size - sent > 4096 ? 4096 : size - sent);
    const uint32_t got = send(qbus::Blob{buffer + sent, n});
    sent += got;
    // A short piece ends the transfer. Going on would send later bytes after a gap, and the
    // returned count would no longer mark where the caller has to resume.
    if (got < n) break;
  }
  return sent;
}

}  // namespace

// ---------------------------------------------------------------- clock, pins, RTC
uint32_t millis() {
  return tbus::millisNow();
}
uint32_t micros() {
  // Moves in steps of 1000, because the source counts milliseconds. The 32-bit result wraps after
  // about 71.6 minutes, so intervals should be taken as unsigned differences.
  return tbus::millisNow() * 1000u;
}
void delay(unsigned long ms) {
  ask<op::Delay>(static_cast<uint32_t>(ms));
}
void yield() {}

void pinMode(pin_size_t pin, PinMode mode) {
  post<op::PinMode>(static_cast<int32_t>(pin), qbus::arg::Mode{mode});
}
void digitalWrite(pin_size_t pin, PinStatus value) {
  post<op::DigitalWrite>(static_cast<int32_t>(pin), qbus::arg::Level{value});
}
PinStatus digitalRead(pin_size_t pin) {
  return ask<op::DigitalRead>(static_cast<int32_t>(pin)) ? HIGH : LOW;
}
int analogRead(pin_size_t pin) {
  return ask<op::AnalogRead>(static_cast<int32_t>(pin));
}

extern "C" time_t time(time_t* out) {
  const time_t t = static_cast<time_t>(ask<op::Time>());
  // As with the standard time(), the caller may pass null and use only the returned value.
  if (out) *out = t;
  return t;
}
void set_time(time_t t) {
  post<op::SetTime>(static_cast<int64_t>(t));
}

// ---------------------------------------------------------------- USB serial port
namespace arduino {

void UART::begin(unsigned long baud) {
  post<op::SerialBegin>(static_cast<uint32_t>(baud));
  // The port's state is one of the cached answers, so one read before the port was opened must not
  // be served afterwards. The same holds for end().
  tbus::invalidate();
}
void UART::end() {
  post<op::SerialEnd>();
  tbus::invalidate();
}
// There is one port, so the key is constant and the reader ignores its arguments. The lambda
// captures nothing, which lets it convert to the plain function pointer cachedBool takes.
UART::operator bool() {
  return cachedBool(0xFFu, 0, 0,
                    [](uint32_t, uint32_t, uint32_t) { return ask<op::SerialBool>(); });
}
int UART::available() {
  return ask<op::SerialAvailable>();
}
int UART::read() {
  return ask<op::SerialRead>();
}
int UART::peek() {
  return ask<op::SerialPeek>();
}
size_t UART::write(const uint8_t* buffer, size_t size) {
  return writeInPieces(buffer, size,
                       [](const qbus::Blob& piece) { return ask<op::SerialWrite>(piece); });
}

}  // namespace arduino

namespace arduino {

// ---------------------------------------------------------------- I2C
void MbedI2C::begin() {
  post<op::WireBegin>();
}
void MbedI2C::end() {
  post<op::WireEnd>();
}
void MbedI2C::setClock(uint32_t hz) {
  post<op::WireClock>(hz);
}
uint8_t MbedI2C::endTransmission(bool sendStop) {
  // More bytes queued than the buffer holds: nothing is sent (the core's answer 1).
  if (txOverflow_) return 1;
  // A write's status is known from an earlier write with the same address and first byte in the
  // same acknowledge epoch: it travels with the next request and the twin checks the status.
  const uint16_t first = txLen_ ? tx_[0] : 0x100u;
  // A reference into the table, so the assignment after a real request replaces this slot in
  // place.
  AckEntry& known = ackEntry(txAddress_, first);
  const qbus::Blob data{tx_, static_cast<uint32_t>(txLen_)};
  if (known.valid && known.epoch == tbus::ackEpoch() && known.address == txAddress_ &&
      known.first == first) {
    post<op::WireTransmitKnown>(txAddress_, sendStop, qbus::arg::Status{known.status}, data);
    // Returned without waiting for an answer. This rests on the epoch check above: once the epoch
    // changes, the next write asks again.
    return known.status;
  }
  const uint8_t status = ask<op::WireTransmit>(txAddress_, sendStop, data);
  // The epoch as of the answer: the status holds from there.
  known = AckEntry{tbus::ackEpoch(), first, txAddress_, status, true};
  return status;
}
// Replaces what the previous request left in the receive buffer, read or not. The result is the
// number of bytes stored, which can be below quantity: if 32 are requested and 5 arrive, it
// returns 5.
size_t MbedI2C::requestFrom(uint8_t address, size_t quantity, bool sendStop) {
  const qbus::Blob got = ask<op::WireRequest>(address, static_cast<uint32_t>(quantity), sendStop);
  rxLen_ = 0;
  rxPos_ = 0;
  // Bounded by the answer and by the buffer; bytes beyond kBufferSize are dropped and not counted.
  for (uint32_t i = 0; i < got.size && i < kBufferSize; ++i) rx_[rxLen_++] = got.data[i];
  return rxLen_;
}

}  // namespace arduino

arduino::UART Serial;
arduino::MbedI2C Wire;

// ---------------------------------------------------------------- settings store
namespace {
// A null key becomes a text of length 0, so strlen is not called on null and the twin gets the
// same request as for an empty string.
qbus::Text keyText(const char* key) {
  return qbus::Text{key ? key : "", key ? static_cast<uint32_t>(strlen(key)) : 0};
}
}  // namespace

int kv_set(const char* key, const void* buffer, size_t size, uint32_t flags) {
  // A null buffer is accepted only with size 0, which stores an empty value.
  if (!key || (!buffer && size)) return MBED_ERROR_INVALID_ARGUMENT;
  // The result the caller gets if the request is not sent, so it has to be set before the attempt.
  int32_t rc = MBED_ERROR_INVALID_SIZE;
  // A value that does not fit in one message is refused.
  tbus::askIfFits<op::KvSet>(
      &rc, flags, keyText(key),
      qbus::Blob{static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(size)});
  return rc;
}
int kv_get(const char* key, void* buffer, size_t buffer_size, size_t* actual_size) {
  // Pointers mean nothing to the twin, so it is told only whether the caller supplied a buffer and
  // a place for the size.
  const auto got =
      ask<op::KvGet>(static_cast<uint32_t>(buffer_size), qbus::arg::HasBuffer{buffer != nullptr},
                     qbus::arg::WantsSize{actual_size != nullptr}, keyText(key));
  // The parts of the answer are picked by type, which compiles only if the type occurs once in the
  // tuple. Adding a second plain int32_t to this answer would break it.
  const int32_t rc = std::get<int32_t>(got);
  const qbus::Blob& data = std::get<qbus::Blob>(got);
  if (actual_size && rc == MBED_SUCCESS) *actual_size = std::get<uint32_t>(got);
  // A value larger than the buffer is not cut to fit: with an 8-byte buffer and 9 bytes of data
  // nothing is copied. The caller has to go by rc, not by the buffer's contents.
  if (data.data && buffer && data.size <= buffer_size) memcpy(buffer, data.data, data.size);
  return rc;
}
int kv_remove(const char* key) {
  return ask<op::KvRemove>(keyText(key));
}
int kv_reset(const char* path) {
  return ask<op::KvReset>(keyText(path));
}

// ---------------------------------------------------------------- watchdog, RTOS
namespace mbed {

Watchdog& Watchdog::get_instance() {
  // Built on the first call and shared by later ones. The methods below ask the twin for the
  // timeout and running state instead of keeping them here.
  static Watchdog instance;
  return instance;
}
bool Watchdog::start(uint32_t timeout_ms) {
  return ask<op::WatchdogStart>(timeout_ms);
}
bool Watchdog::stop() {
  return ask<op::WatchdogStop>();
}
void Watchdog::kick() {
  post<op::WatchdogKick>();
}
bool Watchdog::is_running() const {
  return ask<op::WatchdogRunning>();
}
uint32_t Watchdog::get_timeout() const {
  return ask<op::WatchdogTimeout>();
}

}  // namespace mbed

namespace rtos {
// One thread runs everything on the target: the mutex only counts its owner's locks.
Mutex::Mutex() : impl_(nullptr) {}
Mutex::~Mutex() {}
// Keeps no state, so nested locks return at once and nothing has to balance them.
void Mutex::lock() {}
void Mutex::unlock() {}
bool Mutex::trylock() {
  return true;
}
}  // namespace rtos

// ---------------------------------------------------------------- expansion chain
Controller OptaController;

Controller::Controller() : num_(0), lastHotPlugMs_(0) {
  dummy_.ctrl = this;
}
void Controller::begin() {
  // Starting the chain can change which modules are present, so presence answers cached earlier
  // must not outlive it.
  tbus::invalidate();
  num_ = ask<op::OptaBegin>();
}
namespace {
// The state generation after the last update() that asked the twin.
uint32_t updatedAt = 0;
// Tells "not yet asked" apart from a generation that happens to be 0, the starting value of
// updatedAt.
bool updated = false;
}  // namespace

void Controller::update() {
  // The chain is looked at again at most once a period and only when the clock moved: a second
  // update while the machine stands still finds what the first found, and travels with the next
  // request (the twin still carries it out, as the host firmware's would be).
  if (updated && updatedAt == tbus::stateGeneration()) {
    // num_ keeps the count from the last update that waited for its answer.
    post<op::OptaUpdate>();
    return;
  }
  tbus::invalidate();
  num_ = ask<op::OptaUpdate>();
  updated = true;
  // Read after the answer, because the request itself may move the generation on. If the answer
  // leaves it at 7, a second update at 7 is only posted, and one at 8 asks again.
  updatedAt = tbus::stateGeneration();
}
// Refreshes the module object from the twin and returns a reference into this controller. A later
// call for the same device rewrites that object, and devices not found share dummy_, so copy the
// result to keep it.
Opta::Expansion& Controller::getExpansion(int device) {
  tbus::invalidate();
  const auto got = ask<op::OptaGet>(static_cast<int32_t>(device));
  // The device number indexes slots_ only after the twin has confirmed it. There is no range check
  // here, so the twin must answer false for numbers outside the array.
  Opta::Expansion& e = std::get<bool>(got) ? slots_[device].exp : dummy_;
  // Clears what an earlier module left in the slot before the fields are filled in.
  e = Opta::Expansion();
  e.ctrl = this;
  e.index = std::get<qbus::arg::Index>(got).value;
  e.i2c_address = std::get<qbus::arg::Address>(got).value;
  e.type = static_cast<uint8_t>(std::get<int32_t>(got));
  num_ = std::get<qbus::arg::Modules>(got).value;
  return e;
}
uint8_t Controller::getExpansionType(uint8_t device) {
  return ask<op::OptaType>(static_cast<int32_t>(device));
}
uint8_t Controller::getExpansionI2Caddress(uint8_t device) {
  return ask<op::OptaAddress>(static_cast<int32_t>(device));
}

namespace Opta {

namespace {
// A handle as it travels: the fields of the module object.
qbus::ModuleHandle handle(uint8_t kind, const Controller* ctrl, uint8_t index, uint8_t address,
                          int type) {
  // Only whether a controller is set travels, not its address.
  return qbus::ModuleHandle{kind, ctrl != nullptr, index, address, static_cast<int32_t>(type)};
}
// Packs the handle into the three cache keys: kind in bits 0 to 7, bound in bit 8, index from bit
// 16. Kind 2, bound, index 3 gives 0x30102. The reader cannot capture the handle, so it rebuilds
// it from the keys; both layouts must change together.
bool present(const qbus::ModuleHandle& h) {
  return cachedBool(
      h.kind | (h.bound ? 0x100u : 0u) | (static_cast<uint32_t>(h.index) << 16), h.address,
      static_cast<uint32_t>(h.type), [](uint32_t k0, uint32_t k1, uint32_t k2) {
        return ask<op::ExpBool>(qbus::ModuleHandle{
            static_cast<uint8_t>(k0 & 0xFF), (k0 & 0x100u) != 0, static_cast<uint8_t>(k0 >> 16),
            static_cast<uint8_t>(k1), static_cast<int32_t>(k2)});
      });
}
}  // namespace

bool Expansion::bound() const {
  return present(handle(qbus::KindBase, ctrl, index, i2c_address, type));
}
// The module's own presence test, by the type the handle holds.
Expansion::operator bool() {
  // The type selects the kind sent, and the kind is part of the cache key, so this answer and that
  // of bound() are cached separately. An invalid type is answered without a request.
  switch (type) {
    case EXPANSION_OPTA_ANALOG:
      return present(handle(qbus::KindAnalog, ctrl, index, i2c_address, type));
    case EXPANSION_OPTA_DIGITAL_STS:
      return present(handle(qbus::KindStSolid, ctrl, index, i2c_address, type));
    case EXPANSION_OPTA_DIGITAL_MEC:
      return present(handle(qbus::KindMech, ctrl, index, i2c_address, type));
    case EXPANSION_NOT_VALID:
      return false;
    default:
      return bound();
  }
}

// The wrapper types keep neighbouring flags and small numbers from being swapped unnoticed.
// Nothing comes back, so the caller does not learn here whether the channel was configured.
void AnalogExpansion::beginChannelAsAdc(uint8_t ch, OaAdcType_t t, bool pull_down, bool rejection,
                                        bool diagnostic, uint8_t ma) {
  post<op::AnAdcConfig>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch,
                        qbus::arg::AdcType{static_cast<uint8_t>(t)}, qbus::arg::PullDown{pull_down},
                        qbus::arg::Rejection{rejection}, qbus::arg::Diagnostic{diagnostic},
                        qbus::arg::Milliamps{ma});
}
void AnalogExpansion::beginChannelAsDac(uint8_t ch, OaDacType_t t, bool limit_current,
                                        bool enable_slew, OaDacSlewRate_t sr) {
  post<op::AnDacConfig>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch,
                        qbus::arg::DacType{static_cast<uint8_t>(t)},
                        qbus::arg::LimitCurrent{limit_current}, qbus::arg::Slew{enable_slew},
                        qbus::arg::SlewRate{static_cast<uint8_t>(sr)});
}
int AnalogExpansion::analogRead(int pin, bool update) {
  return ask<op::AnRead>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type),
                         static_cast<uint8_t>(pin), update);
}
void AnalogExpansion::pinVoltage(uint8_t ch, float voltage, bool update) {
  post<op::AnSetVoltage>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch, voltage,
                         update);
}
float AnalogExpansion::pinVoltage(uint8_t ch, bool update) {
  // The voltage request carries no update flag, so a fresh reading is taken first and its raw
  // result discarded. The order matters: asked the other way round, the voltage would precede the
  // reading.
  if (update) analogRead(ch, true);
  return ask<op::AnGetVoltage>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch);
}
void AnalogExpansion::setPwm(uint8_t ch, uint32_t period, uint32_t pulse) {
  post<op::AnPwm>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch,
                  qbus::arg::Period{period}, qbus::arg::Pulse{pulse});
}
uint32_t AnalogExpansion::getPwmPeriod(uint8_t ch) {
  return ask<op::AnPwmPeriod>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch);
}
uint32_t AnalogExpansion::getPwmPulse(uint8_t ch) {
  return ask<op::AnPwmPulse>(handle(qbus::KindAnalog, ctrl, index, i2c_address, type), ch);
}

// The level travels as its raw number and is not reduced to HIGH or LOW here.
void DigitalExpansion::digitalWrite(int pin, PinStatus st, bool update) {
  post<op::DgWrite>(handle(qbus::KindDigital, ctrl, index, i2c_address, type),
                    static_cast<uint8_t>(pin), qbus::arg::OutputLevel{static_cast<uint8_t>(st)},
                    update);
}
void DigitalExpansion::updateDigitalOutputs() {
  post<op::DgUpdateOutputs>(handle(qbus::KindDigital, ctrl, index, i2c_address, type));
}
void DigitalExpansion::updateDigitalInputs() {
  post<op::DgUpdateInputs>(handle(qbus::KindDigital, ctrl, index, i2c_address, type));
}
PinStatus DigitalExpansion::digitalRead(int pin, bool update) {
  return ask<op::DgRead>(handle(qbus::KindDigital, ctrl, index, i2c_address, type),
                         static_cast<uint8_t>(pin), update)
             ? HIGH
             : LOW;
}
int DigitalExpansion::analogRead(int pin, bool update) {
  return ask<op::DgAnalog>(handle(qbus::KindDigital, ctrl, index, i2c_address, type),
                           static_cast<uint8_t>(pin), update);
}

}  // namespace Opta

// ---------------------------------------------------------------- Ethernet
EthernetClass Ethernet;

int EthernetClass::begin(uint8_t* mac, IPAddress ip, IPAddress dns, IPAddress gateway,
                         IPAddress subnet, unsigned long timeout, unsigned long responseTimeout) {
  // A null mac is sent as six zero bytes; otherwise mac must point to at least six readable bytes.
  qbus::Mac m = {{0, 0, 0, 0, 0, 0}};
  if (mac) memcpy(m.bytes, mac, sizeof m.bytes);
  return ask<op::EthBegin>(m, qbus::arg::Ip{static_cast<uint32_t>(ip)},
                           qbus::arg::Dns{static_cast<uint32_t>(dns)},
                           qbus::arg::Gateway{static_cast<uint32_t>(gateway)},
                           qbus::arg::Subnet{static_cast<uint32_t>(subnet)},
                           qbus::arg::Timeout{static_cast<uint32_t>(timeout)},
                           qbus::arg::ResponseTimeout{static_cast<uint32_t>(responseTimeout)});
}
IPAddress EthernetClass::localIP() {
  // The number selects the address: 0 local, 1 subnet mask, 2 gateway, 3 DNS server. The twin has
  // to use the same numbering.
  return IPAddress(ask<op::EthAddress>(uint8_t{0}));
}
IPAddress EthernetClass::subnetMask() {
  return IPAddress(ask<op::EthAddress>(uint8_t{1}));
}
IPAddress EthernetClass::gatewayIP() {
  return IPAddress(ask<op::EthAddress>(uint8_t{2}));
}
IPAddress EthernetClass::dnsServerIP() {
  return IPAddress(ask<op::EthAddress>(uint8_t{3}));
}

EthernetServer::~EthernetServer() {
  // A negative id means no server is held on the twin, so there is nothing to release.
  if (id_ >= 0) post<op::ServerDrop>(static_cast<int32_t>(id_));
}
void EthernetServer::begin() {
  // A repeated begin() releases the old server first and waits for the answer, so the two do not
  // compete for the same port.
  if (id_ >= 0) ask<op::ServerDrop>(static_cast<int32_t>(id_));
  id_ = ask<op::ServerBegin>(port_);
}
EthernetClient EthernetServer::available(uint8_t* status) {
  return accept(status);
}
// Sets status to 1 only when a connection was handed over. Otherwise the returned client holds a
// negative id and tests false without a request.
EthernetClient EthernetServer::accept(uint8_t* status) {
  if (status) *status = 0;
  if (id_ < 0) return EthernetClient();
  const int32_t id = ask<op::ServerAvailable>(static_cast<int32_t>(id_));
  if (status && id >= 0) *status = 1;
  return EthernetClient(id);
}

namespace {
// A copy of a connection is a connection of its own on the twin.
int copyOf(int id) {
  return id >= 0 ? ask<op::ClientCopy>(static_cast<int32_t>(id)) : -1;
}
}  // namespace

EthernetClient::EthernetClient(const EthernetClient& other) : id_(copyOf(other.id_)) {}
EthernetClient& EthernetClient::operator=(const EthernetClient& other) {
  // Self-assignment would otherwise replace the connection with a needless copy of itself.
  if (this == &other) return *this;
  // Copied before the old connection is dropped, and id_ changes last.
  const int copy = copyOf(other.id_);
  if (id_ >= 0) ask<op::ClientDrop>(static_cast<int32_t>(id_));
  id_ = copy;
  return *this;
}
EthernetClient::~EthernetClient() {
  if (id_ >= 0) post<op::ClientDrop>(static_cast<int32_t>(id_));
}
EthernetClient::operator bool() {
  return id_ >= 0 && ask<op::ClientBool>(static_cast<int32_t>(id_));
}
uint8_t EthernetClient::connected() {
  return id_ >= 0 ? ask<op::ClientConnected>(static_cast<int32_t>(id_)) : 0;
}
int EthernetClient::available() {
  return id_ >= 0 ? ask<op::ClientAvailable>(static_cast<int32_t>(id_)) : 0;
}
int EthernetClient::read() {
  return id_ >= 0 ? ask<op::ClientRead>(static_cast<int32_t>(id_)) : -1;
}
// Reads at most 4096 bytes per call, so a caller with a larger buffer has to call again: a size of
// 10000 asks for 4096.
int EthernetClient::read(uint8_t* buffer, size_t size) {
  if (id_ < 0) return -1;
  const auto got = ask<op::ClientReadBuffer>(static_cast<int32_t>(id_),
                                             static_cast<uint32_t>(size > 4096 ? 4096 : size));
  const int32_t rc = std::get<int32_t>(got);
  const qbus::Blob& data = std::get<qbus::Blob>(got);
  // Copies only when the count and the data agree. Otherwise the buffer stays untouched and rc is
  // still returned.
  if (rc > 0 && data.data && data.size == static_cast<uint32_t>(rc)) {
    memcpy(buffer, data.data, data.size);
  }
  return rc;
}
int EthernetClient::peek() {
  return id_ >= 0 ? ask<op::ClientPeek>(static_cast<int32_t>(id_)) : -1;
}
size_t EthernetClient::write(uint8_t b) {
  // Shares the buffer path, so the result is 1 if the byte was taken and 0 if not.
  return write(&b, 1);
}
size_t EthernetClient::write(const uint8_t* buffer, size_t size) {
  if (id_ < 0) return 0;
  const int32_t id = static_cast<int32_t>(id_);
  return writeInPieces(buffer, size,
                       [id](const qbus::Blob& piece) { return ask<op::ClientWrite>(id, piece); });
}
void EthernetClient::stop() {
  // Keeps id_, so the object still refers to the stopped connection and its destructor drops it
  // later.
  if (id_ >= 0) post<op::ClientStop>(static_cast<int32_t>(id_));
}
