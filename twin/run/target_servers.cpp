// The image's platform requests, each served by the platform function the host firmware would
// call, and the dispatch from a request's code to its handler, expanded from the bus's list.
#include "twin/run/target_servers.h"

#include <Arduino.h>
#include <OptaBlue.h>
#include <Wire.h>
#include <kvstore_global_api.h>
#include <mbed.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "platform/host/expansion.h"

namespace twin {
namespace target {
namespace {

// Module handles rebuilt from what the target sent: the same fields, so the host's own stand-in
// decides everything as it does for the host firmware.
template <typename Base>
struct Handle : Base {
  // A handle lives only for the request that builds it, so the target has to send every field each
  // time. Nothing set in the handle itself lasts to the next request.
  explicit Handle(const ModuleHandle& h) {
    // An unbound handle gets a null controller here, so it stays detached from the host's chain
    // even if its index names a real slot.
    this->ctrl = h.bound ? &OptaController : nullptr;
    this->index = h.index;
    this->i2c_address = h.address;
    this->type = static_cast<uint8_t>(h.type);
  }
};
using Analog = Handle<Opta::AnalogExpansion>;
using Digital = Handle<Opta::DigitalExpansion>;

// Text carries a length, while the kv_ calls take a C string: the copy supplies the terminator. A
// null pointer becomes an empty key instead of reaching the std::string constructor.
std::string str(const Text& t) {
  return t.data ? std::string(t.data, t.size) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- Arduino core
void CoreServer::on(op::Delay, uint32_t ms) {
  // This returns before the batch is answered, and send() reads millis() for each message, so an
  // answer carries the time after the wait.
  delay(ms);
}
void CoreServer::on(op::PinMode, int32_t pin, arg::Mode mode) {
  pinMode(static_cast<pin_size_t>(pin), static_cast<PinMode>(mode.value));
}
void CoreServer::on(op::DigitalWrite, int32_t pin, arg::Level value) {
  digitalWrite(static_cast<pin_size_t>(pin), static_cast<PinStatus>(value.value));
}
int32_t CoreServer::on(op::DigitalRead, int32_t pin) {
  return digitalRead(static_cast<pin_size_t>(pin));
}
int32_t CoreServer::on(op::AnalogRead, int32_t pin) {
  return analogRead(static_cast<pin_size_t>(pin));
}
int64_t CoreServer::on(op::Time) {
  // Sent as 64 bits, so the value on the bus does not depend on how wide time_t is on either side.
  return static_cast<int64_t>(::time(nullptr));
}
void CoreServer::on(op::SetTime, int64_t seconds) {
  set_time(static_cast<time_t>(seconds));
}

// ---------------------------------------------------------------- USB serial port
void SerialServer::on(op::SerialBegin, uint32_t baud) {
  Serial.begin(baud);
}
void SerialServer::on(op::SerialEnd) {
  Serial.end();
}
bool SerialServer::on(op::SerialBool) {
  return static_cast<bool>(Serial);
}
int32_t SerialServer::on(op::SerialAvailable) {
  return Serial.available();
}
int32_t SerialServer::on(op::SerialRead) {
  // The result stays a signed 32-bit number so that -1 for an empty port remains distinct from a
  // received byte 0xFF, which is 255.
  return Serial.read();
}
int32_t SerialServer::on(op::SerialPeek) {
  return Serial.peek();
}
uint32_t SerialServer::on(op::SerialWrite, Blob data) {
  return static_cast<uint32_t>(Serial.write(data.data, data.size));
}

// ---------------------------------------------------------------- I2C
void WireServer::on(op::WireBegin) {
  Wire.begin();
}
void WireServer::on(op::WireEnd) {
  Wire.end();
}
void WireServer::on(op::WireClock, uint32_t hz) {
  Wire.setClock(hz);
}
// One request covers the whole begin, write and end sequence, so no other request can fall between
// its steps. The status is the one endTransmission() gives, where 0 means the write was
// acknowledged.
uint8_t WireServer::on(op::WireTransmit, uint8_t address, bool stop, Blob data) {
  Wire.beginTransmission(address);
  Wire.write(data.data, static_cast<int>(data.size));
  return Wire.endTransmission(stop);
}
// Serves a write whose status the target has already assumed from an earlier one. The write is
// carried out in full and only then compared: if the target took 0 and the device now gives 2,
// broken_ is set, and command() halts the link when it finds it after a batch that did not end the
// command.
void WireServer::on(op::WireTransmitKnown, uint8_t address, bool stop, arg::Status known,
                    Blob data) {
  const uint8_t status = on(op::WireTransmit(), address, stop, data);
  const uint8_t assumed = known.value;
  // Only the first mismatch is recorded, since later ones may just follow from it. Nothing in this
  // class clears broken_, so it outlasts the command and also a restart().
  if (status != assumed && broken_.empty()) {
    // A device changed its acknowledge without a new epoch (platform/host/i2c.h): the image
    // went on with another status than the host firmware would have read.
    broken_ = "an I2C write to address " + std::to_string(address) + " had status " +
              std::to_string(status) + ", the target took it as " + std::to_string(assumed) +
              " from an earlier write (a device changed its acknowledge without a new epoch)";
  }
}
// The returned Blob points into rx_, so its bytes hold only until the next WireRequest overwrites
// them.
Blob WireServer::on(op::WireRequest, uint8_t address, uint32_t quantity, bool stop) {
  const size_t got = Wire.requestFrom(address, quantity, stop);
  // The count stops at what the device delivered or at the buffer's end, whichever comes first: 4
  // bytes received give a Blob of 4, and 300 would give 256.
  uint32_t n = 0;
  while (n < got && n < sizeof rx_) rx_[n++] = static_cast<uint8_t>(Wire.read());
  return Blob{rx_, n};
}

// ---------------------------------------------------------------- settings store
int32_t StoreServer::on(op::KvSet, uint32_t flags, Text key, Blob value) {
  // The bus lists the flags first, but kv_set takes them last. The temporary key string lives
  // until the call returns.
  return kv_set(str(key).c_str(), value.data, value.size, flags);
}
// Gives back the store's return code, the size it reported and the bytes themselves. The Blob
// points into value_, a member so that it outlives this call; the next KvGet overwrites it.
std::tuple<int32_t, uint32_t, Blob> StoreServer::on(op::KvGet, uint32_t size, arg::HasBuffer buffer,
                                                    arg::WantsSize /*the target keeps it if so*/,
                                                    Text key) {
  const bool hasBuffer = buffer.value;
  value_.assign(size, 0);
  size_t actual = 0;
  // A caller without a buffer is passed on as a null pointer, so the store sees the same kind of
  // call as the firmware made and its return code fits that call.
  const int rc = kv_get(str(key).c_str(), hasBuffer ? value_.data() : nullptr, size, &actual);
  // Bytes go back only after a successful read into a buffer, and never more than were asked for:
  // with size 16 and a reported 40, n is 16 while the answer still says 40. On an error n is 0.
  const uint32_t n =
      rc == MBED_SUCCESS && hasBuffer ? static_cast<uint32_t>(actual < size ? actual : size) : 0;
  return std::make_tuple(static_cast<int32_t>(rc), static_cast<uint32_t>(actual),
                         Blob{value_.data(), n});
}
int32_t StoreServer::on(op::KvRemove, Text key) {
  return kv_remove(str(key).c_str());
}
int32_t StoreServer::on(op::KvReset, Text path) {
  return kv_reset(str(path).c_str());
}

// ---------------------------------------------------------------- watchdog
bool WatchdogServer::on(op::WatchdogStart, uint32_t timeoutMs) {
  return mbed::Watchdog::get_instance().start(timeoutMs);
}
bool WatchdogServer::on(op::WatchdogStop) {
  return mbed::Watchdog::get_instance().stop();
}
void WatchdogServer::on(op::WatchdogKick) {
  mbed::Watchdog::get_instance().kick();
}
bool WatchdogServer::on(op::WatchdogRunning) {
  return mbed::Watchdog::get_instance().is_running();
}
uint32_t WatchdogServer::on(op::WatchdogTimeout) {
  return mbed::Watchdog::get_instance().get_timeout();
}

// ---------------------------------------------------------------- expansion chain
uint8_t ExpansionServer::on(op::OptaBegin) {
  OptaController.begin();
  // The count goes back with the same answer, which spares the target a second request after the
  // chain has been scanned.
  return OptaController.getExpansionNum();
}
uint8_t ExpansionServer::on(op::OptaUpdate) {
  OptaController.update();
  return OptaController.getExpansionNum();
}
std::tuple<bool, arg::Index, arg::Address, int32_t, arg::Modules> ExpansionServer::on(
    op::OptaGet, int32_t device) {
  Opta::Expansion& e = OptaController.getExpansion(device);
  // A slot counts as bound only if its number is in range and its type is not 0. The other fields
  // are sent either way, so the target must look at this flag first.
  const bool bound = device >= 0 && device < OPTA_CONTROLLER_MAX_EXPANSION_NUM && e.getType() != 0;
  return std::make_tuple(bound, arg::Index{e.getIndex()}, arg::Address{e.getI2CAddress()},
                         static_cast<int32_t>(e.getType()),
                         arg::Modules{OptaController.getExpansionNum()});
}
uint8_t ExpansionServer::on(op::OptaType, int32_t device) {
  return OptaController.getExpansionType(static_cast<uint8_t>(device));
}
uint8_t ExpansionServer::on(op::OptaAddress, int32_t device) {
  return OptaController.getExpansionI2Caddress(static_cast<uint8_t>(device));
}
bool ExpansionServer::on(op::ExpBool, ModuleHandle m) {
  // The conversion to bool is chosen by the handle's class at compile time, so the kind sent by
  // the target has to be turned into a type here. An unlisted kind is tested as a plain
  // Opta::Expansion.
  switch (m.kind) {
    case qbus::KindAnalog:
      return static_cast<bool>(Analog(m));
    case qbus::KindDigital:
      return static_cast<bool>(Digital(m));
    case qbus::KindStSolid:
      return static_cast<bool>(Handle<Opta::DigitalStSolidExpansion>(m));
    case qbus::KindMech:
      return static_cast<bool>(Handle<Opta::DigitalMechExpansion>(m));
    default:
      return static_cast<bool>(Handle<Opta::Expansion>(m));
  }
}
void ExpansionServer::on(op::AnAdcConfig, ModuleHandle m, uint8_t ch, arg::AdcType type,
                         arg::PullDown pullDown, arg::Rejection rejection,
                         arg::Diagnostic diagnostic, arg::Milliamps ma) {
  // On the bus each setting has a type of its own; once unwrapped with .value they lose it, so
  // their order here must match beginChannelAsAdc's parameters.
  Analog(m).beginChannelAsAdc(ch, static_cast<OaAdcType_t>(type.value), pullDown.value,
                              rejection.value, diagnostic.value, ma.value);
}
void ExpansionServer::on(op::AnDacConfig, ModuleHandle m, uint8_t ch, arg::DacType type,
                         arg::LimitCurrent limitCurrent, arg::Slew slew, arg::SlewRate rate) {
  Analog(m).beginChannelAsDac(ch, static_cast<OaDacType_t>(type.value), limitCurrent.value,
                              slew.value, static_cast<OaDacSlewRate_t>(rate.value));
}
int32_t ExpansionServer::on(op::AnRead, ModuleHandle m, uint8_t ch, bool update) {
  return Analog(m).analogRead(ch, update);
}
void ExpansionServer::on(op::AnSetVoltage, ModuleHandle m, uint8_t ch, float volts, bool update) {
  Analog(m).pinVoltage(ch, volts, update);
}
float ExpansionServer::on(op::AnGetVoltage, ModuleHandle m, uint8_t ch) {
  // The two-argument pinVoltage reads the voltage; the three-argument form used by AnSetVoltage
  // writes it.
  return Analog(m).pinVoltage(ch, false);
}
void ExpansionServer::on(op::AnPwm, ModuleHandle m, uint8_t ch, arg::Period period,
                         arg::Pulse pulse) {
  Analog(m).setPwm(ch, period.value, pulse.value);
}
uint32_t ExpansionServer::on(op::AnPwmPeriod, ModuleHandle m, uint8_t ch) {
  return Analog(m).getPwmPeriod(ch);
}
uint32_t ExpansionServer::on(op::AnPwmPulse, ModuleHandle m, uint8_t ch) {
  return Analog(m).getPwmPulse(ch);
}
uint8_t ExpansionServer::on(op::AnFunction, ModuleHandle m, uint8_t ch) {
  // This comes from a helper of the host platform and not from a method of the module class, as
  // does the output image in DgOutputs.
  return host::channelFunction(Analog(m), ch);
}
void ExpansionServer::on(op::DgWrite, ModuleHandle m, uint8_t pin, arg::OutputLevel level,
                         bool update) {
  Digital(m).digitalWrite(pin, static_cast<PinStatus>(level.value), update);
}
void ExpansionServer::on(op::DgUpdateOutputs, ModuleHandle m) {
  Digital(m).updateDigitalOutputs();
}
void ExpansionServer::on(op::DgUpdateInputs, ModuleHandle m) {
  Digital(m).updateDigitalInputs();
}
bool ExpansionServer::on(op::DgRead, ModuleHandle m, uint8_t pin, bool update) {
  // The pin status is reduced to a bool: whatever is not HIGH is reported as false.
  return Digital(m).digitalRead(pin, update) == HIGH;
}
int32_t ExpansionServer::on(op::DgAnalog, ModuleHandle m, uint8_t pin, bool update) {
  return Digital(m).analogRead(pin, update);
}
uint8_t ExpansionServer::on(op::DgOutputs, ModuleHandle m) {
  return host::outputImage(Digital(m));
}

// ---------------------------------------------------------------- Ethernet
int32_t NetworkServer::on(op::EthBegin, qbus::Mac mac, arg::Ip ip, arg::Dns dns,
                          arg::Gateway gateway, arg::Subnet subnet, arg::Timeout timeout,
                          arg::ResponseTimeout responseTimeout) {
  // Addresses cross the bus as IPAddress's own 32-bit value, here and in EthAddress. A byte swap
  // added on one path alone would make the two disagree.
  return Ethernet.begin(mac.bytes, IPAddress(ip.value), IPAddress(dns.value),
                        IPAddress(gateway.value), IPAddress(subnet.value), timeout.value,
                        responseTimeout.value);
}
uint32_t NetworkServer::on(op::EthAddress, uint8_t which) {
  switch (which) {
    case 0:
      return static_cast<uint32_t>(Ethernet.localIP());
    case 1:
      return static_cast<uint32_t>(Ethernet.subnetMask());
    case 2:
      return static_cast<uint32_t>(Ethernet.gatewayIP());
    // Selector 3 and every higher value end here, so an unlisted selector yields the DNS server
    // and not an error.
    default:
      return static_cast<uint32_t>(Ethernet.dnsServerIP());
  }
}
int32_t NetworkServer::on(op::ServerBegin, uint16_t port) {
  // Ids start at 1 and are not reused, not even after closeAll(), so an id kept from before a
  // restart finds nothing instead of a newer server.
  const int id = nextServer_++;
  auto server = std::make_unique<EthernetServer>(port);
  server->begin();
  servers_[id] = std::move(server);
  return id;
}
int32_t NetworkServer::on(op::ServerAvailable, int32_t server) {
  auto it = servers_.find(server);
  if (it == servers_.end()) return -1;
  EthernetClient c = it->second->accept();
  // -1 stands both for an unknown server and for no waiting connection. It cannot be mistaken for
  // a client, whose ids count up from 1.
  return c ? addClient(c) : -1;
}
void NetworkServer::on(op::ServerDrop, int32_t server) {
  servers_.erase(server);
}
// A copied client object in the image gets its own entry and id here, so dropping one id leaves
// the other's entry in place.
int32_t NetworkServer::on(op::ClientCopy, int32_t id) {
  EthernetClient* c = client(id);
  return c ? addClient(*c) : -1;
}
void NetworkServer::on(op::ClientDrop, int32_t id) {
  // Removes the entry without calling stop(), and an unknown id is ignored. ClientStop does the
  // reverse: it stops the connection but keeps the entry, so the id can still be queried.
  clients_.erase(id);
}
bool NetworkServer::on(op::ClientBool, int32_t id) {
  EthernetClient* c = client(id);
  return c && static_cast<bool>(*c);
}
uint8_t NetworkServer::on(op::ClientConnected, int32_t id) {
  EthernetClient* c = client(id);
  return c ? c->connected() : 0;
}
int32_t NetworkServer::on(op::ClientAvailable, int32_t id) {
  EthernetClient* c = client(id);
  return c ? c->available() : 0;
}
int32_t NetworkServer::on(op::ClientRead, int32_t id) {
  EthernetClient* c = client(id);
  // An id that was dropped reads like a connection with no data, so the image gets an ordinary
  // result instead of a failure.
  return c ? c->read() : -1;
}
std::tuple<int32_t, Blob> NetworkServer::on(op::ClientReadBuffer, int32_t id, uint32_t size) {
  EthernetClient* c = client(id);
  read_.assign(size, 0);
  const int32_t rc = c ? c->read(read_.data(), read_.size()) : -1;
  // The code and the bytes agree: a read of 10 into a size of 64 returns 10 and a Blob of 10,
  // while -1 or 0 returns an empty Blob. The bytes stay in read_ until the next ClientReadBuffer.
  return std::make_tuple(rc, Blob{read_.data(), rc > 0 ? static_cast<uint32_t>(rc) : 0});
}
int32_t NetworkServer::on(op::ClientPeek, int32_t id) {
  EthernetClient* c = client(id);
  return c ? c->peek() : -1;
}
uint32_t NetworkServer::on(op::ClientWrite, int32_t id, Blob data) {
  EthernetClient* c = client(id);
  return c ? static_cast<uint32_t>(c->write(data.data, data.size)) : 0;
}
void NetworkServer::on(op::ClientStop, int32_t id) {
  EthernetClient* c = client(id);
  if (c) c->stop();
}
// Called through restart(). The id counters are left as they are, which keeps ids from the
// previous run from matching new objects.
void NetworkServer::closeAll() {
  servers_.clear();
  clients_.clear();
}
int NetworkServer::addClient(const EthernetClient& c) {
  const int id = nextClient_++;
  clients_.emplace(id, c);
  return id;
}
// The pointer stays valid while other clients are added, since std::map does not move its entries;
// ClientCopy relies on this. It ends when the id is dropped or closeAll() runs, so handlers look
// it up afresh for each request.
EthernetClient* NetworkServer::client(int32_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- dispatch
void PlatformServers::serve(uint32_t op, qbus::Reader& args, qbus::Writer& answer) {
  switch (op) {
// Each listed operation becomes one case. Its library tag selects the server through the server()
// overloads at compile time, so only the operation code is decided at run time.
#define QBUS_SERVE_CASE(name, ...)                                                             \
  case qbus::op::name::code:                                                                   \
    qbus::serveWith<qbus::op::name>(server(qbus::LibraryTag<qbus::op::name::library>()), args, \
                                    answer);                                                   \
    return;
    QBUS_OPERATIONS(QBUS_SERVE_CASE)
#undef QBUS_SERVE_CASE
    default:
      // Nothing is written to answer and the link is not halted: the batch continues with its next
      // record, and command() still replies, so the target is not left waiting.
      std::fprintf(stderr, "[twin] the target asked for unknown bus operation %u\n", op);
      return;
  }
}

}  // namespace target
}  // namespace twin
