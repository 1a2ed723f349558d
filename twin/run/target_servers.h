// The image's platform requests served by this process's platform, one server per library of the
// platform (the Arduino core, the serial port, I2C, the store, the watchdog, the expansion chain,
// Ethernet). Each server has one handler per operation of the bus's list
// (platform/target/bus_operations.h), of exactly the listed signature: `Result on(Op, args...)`.
// A handler calls the very platform function the host firmware would call.
#pragma once

#include <Ethernet.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/target/bus_protocol.h"
#include "twin/run/target_link.h"

namespace twin {
namespace target {

namespace op = qbus::op;
namespace arg = qbus::arg;
using qbus::Blob;
using qbus::ModuleHandle;
using qbus::Text;

struct CoreServer {
  void on(op::Delay, uint32_t ms);
  void on(op::PinMode, int32_t pin, arg::Mode mode);
  void on(op::DigitalWrite, int32_t pin, arg::Level value);
  int32_t on(op::DigitalRead, int32_t pin);
  int32_t on(op::AnalogRead, int32_t pin);
  int64_t on(op::Time);
  void on(op::SetTime, int64_t seconds);
};

struct SerialServer {
  void on(op::SerialBegin, uint32_t baud);
  void on(op::SerialEnd);
  bool on(op::SerialBool);
  int32_t on(op::SerialAvailable);
  int32_t on(op::SerialRead);
  int32_t on(op::SerialPeek);
  uint32_t on(op::SerialWrite, Blob data);
};

class WireServer {
 public:
  void on(op::WireBegin);
  void on(op::WireEnd);
  void on(op::WireClock, uint32_t hz);
  uint8_t on(op::WireTransmit, uint8_t address, bool stop, Blob data);
  Blob on(op::WireRequest, uint8_t address, uint32_t quantity, bool stop);
  void on(op::WireTransmitKnown, uint8_t address, bool stop, arg::Status status, Blob data);
  const std::string& broken() const { return broken_; }

 private:
  uint8_t rx_[256];
  std::string broken_;  // why the bus can no longer give the host firmware's results
};

class StoreServer {
 public:
  int32_t on(op::KvSet, uint32_t flags, Text key, Blob value);
  std::tuple<int32_t, uint32_t, Blob> on(op::KvGet, uint32_t size, arg::HasBuffer hasBuffer,
                                         arg::WantsSize wantsSize, Text key);
  int32_t on(op::KvRemove, Text key);
  int32_t on(op::KvReset, Text path);

 private:
  std::vector<uint8_t> value_;
};

struct WatchdogServer {
  bool on(op::WatchdogStart, uint32_t timeoutMs);
  bool on(op::WatchdogStop);
  void on(op::WatchdogKick);
  bool on(op::WatchdogRunning);
  uint32_t on(op::WatchdogTimeout);
};

struct ExpansionServer {
  uint8_t on(op::OptaBegin);
  uint8_t on(op::OptaUpdate);
  std::tuple<bool, arg::Index, arg::Address, int32_t, arg::Modules> on(op::OptaGet, int32_t device);
  uint8_t on(op::OptaType, int32_t device);
  uint8_t on(op::OptaAddress, int32_t device);
  bool on(op::ExpBool, ModuleHandle module);
  void on(op::AnAdcConfig, ModuleHandle module, uint8_t ch, arg::AdcType type,
          arg::PullDown pullDown, arg::Rejection rejection, arg::Diagnostic diagnostic,
          arg::Milliamps ma);
  void on(op::AnDacConfig, ModuleHandle module, uint8_t ch, arg::DacType type,
          arg::LimitCurrent limitCurrent, arg::Slew slew, arg::SlewRate rate);
  int32_t on(op::AnRead, ModuleHandle module, uint8_t ch, bool update);
  void on(op::AnSetVoltage, ModuleHandle module, uint8_t ch, float volts, bool update);
  float on(op::AnGetVoltage, ModuleHandle module, uint8_t ch);
  void on(op::AnPwm, ModuleHandle module, uint8_t ch, arg::Period period, arg::Pulse pulse);
  uint32_t on(op::AnPwmPeriod, ModuleHandle module, uint8_t ch);
  uint32_t on(op::AnPwmPulse, ModuleHandle module, uint8_t ch);
  uint8_t on(op::AnFunction, ModuleHandle module, uint8_t ch);
  void on(op::DgWrite, ModuleHandle module, uint8_t pin, arg::OutputLevel level, bool update);
  void on(op::DgUpdateOutputs, ModuleHandle module);
  void on(op::DgUpdateInputs, ModuleHandle module);
  bool on(op::DgRead, ModuleHandle module, uint8_t pin, bool update);
  int32_t on(op::DgAnalog, ModuleHandle module, uint8_t pin, bool update);
  uint8_t on(op::DgOutputs, ModuleHandle module);
};

// The firmware's network objects, kept here under the ids the image holds.
class NetworkServer {
 public:
  int32_t on(op::EthBegin, qbus::Mac mac, arg::Ip ip, arg::Dns dns, arg::Gateway gateway,
             arg::Subnet subnet, arg::Timeout timeout, arg::ResponseTimeout responseTimeout);
  uint32_t on(op::EthAddress, uint8_t which);
  int32_t on(op::ServerBegin, uint16_t port);
  int32_t on(op::ServerAvailable, int32_t server);
  void on(op::ServerDrop, int32_t server);
  int32_t on(op::ClientCopy, int32_t client);
  void on(op::ClientDrop, int32_t client);
  bool on(op::ClientBool, int32_t client);
  uint8_t on(op::ClientConnected, int32_t client);
  int32_t on(op::ClientAvailable, int32_t client);
  int32_t on(op::ClientRead, int32_t client);
  std::tuple<int32_t, Blob> on(op::ClientReadBuffer, int32_t client, uint32_t size);
  int32_t on(op::ClientPeek, int32_t client);
  uint32_t on(op::ClientWrite, int32_t client, Blob data);
  void on(op::ClientStop, int32_t client);
  // Closes every server and connection (the image restarts).
  void closeAll();

 private:
  int addClient(const EthernetClient& c);
  EthernetClient* client(int32_t id);

  std::map<int, std::unique_ptr<EthernetServer>> servers_;
  std::map<int, EthernetClient> clients_;
  std::vector<uint8_t> read_;
  int nextServer_ = 1;
  int nextClient_ = 1;
};

// Every library's server, and the dispatch of a request to its handler.
class PlatformServers : public RequestServer {
 public:
  void serve(uint32_t op, qbus::Reader& args, qbus::Writer& answer) override;
  const std::string& broken() const override { return wire_.broken(); }
  // The image restarts: the firmware's network objects are gone with it.
  void restart() { network_.closeAll(); }

  CoreServer& server(qbus::LibraryTag<qbus::LibCore>) { return core_; }
  SerialServer& server(qbus::LibraryTag<qbus::LibSerial>) { return serial_; }
  WireServer& server(qbus::LibraryTag<qbus::LibWire>) { return wire_; }
  StoreServer& server(qbus::LibraryTag<qbus::LibStore>) { return store_; }
  WatchdogServer& server(qbus::LibraryTag<qbus::LibWatchdog>) { return watchdog_; }
  ExpansionServer& server(qbus::LibraryTag<qbus::LibExpansion>) { return expansion_; }
  NetworkServer& server(qbus::LibraryTag<qbus::LibNetwork>) { return network_; }

 private:
  CoreServer core_;
  SerialServer serial_;
  WireServer wire_;
  StoreServer store_;
  WatchdogServer watchdog_;
  ExpansionServer expansion_;
  NetworkServer network_;
};

}  // namespace target
}  // namespace twin
