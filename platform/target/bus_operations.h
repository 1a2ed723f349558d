// The lockstep bus's operations, once: code, how the target sends it, the platform library that
// serves it, its arguments and its results, in the order they travel. The target's platform layer
// (platform/target/platform.cpp), the twin's servers (twin/run/target_servers.cpp) and the layout
// table (docs/target-bus.md, qelo-bus-doc) are all expanded from these lists, so both ends read
// the very types in the very order written here. Included by bus_protocol.h alone.
//
// X(name, code, sent, library, (argument types), "argument names", (result types), "result names")
//   sent: Posted (travels with the next request, no answer), Asked (waits for its answer) or
//   Either (posted where its result is known to be of no use).
//   Types: the scalars bool (one byte 0/1), uint8_t .. int64_t, float, double; Blob and Text (u32
//   length, then the bytes); Mac (6 bytes); ModuleHandle (u8 kind, u8 bound, u8 index,
//   u8 address, i32 type); and the named values of qbus::arg (bus_protocol.h), each a scalar
//   that travels as one. No operation takes two arguments, or gives two results, of one type
//   (the build checks it): where two plain types would repeat, they are named, so arguments
//   given in another order do not compile, and results are read by their type.
#pragma once

#define QBUS_OPERATIONS(X)                                                                       \
  /* Arduino core: clock, pins, real-time clock */                                               \
  X(Delay, 110, Asked, Core, (uint32_t), "ms", (), "")                                           \
  X(PinMode, 111, Posted, Core, (int32_t, arg::Mode), "pin, mode", (), "")                       \
  X(DigitalWrite, 112, Posted, Core, (int32_t, arg::Level), "pin, value", (), "")                \
  X(DigitalRead, 113, Asked, Core, (int32_t), "pin", (int32_t), "level")                         \
  X(AnalogRead, 114, Asked, Core, (int32_t), "pin", (int32_t), "count")                          \
  X(Time, 115, Asked, Core, (), "", (int64_t), "seconds")                                        \
  X(SetTime, 116, Posted, Core, (int64_t), "seconds", (), "")                                    \
  /* USB serial port */                                                                          \
  X(SerialBegin, 130, Posted, Serial, (uint32_t), "baud", (), "")                                \
  X(SerialEnd, 131, Posted, Serial, (), "", (), "")                                              \
  X(SerialBool, 132, Asked, Serial, (), "", (bool), "open")                                      \
  X(SerialAvailable, 133, Asked, Serial, (), "", (int32_t), "bytes")                             \
  X(SerialRead, 134, Asked, Serial, (), "", (int32_t), "byte")                                   \
  X(SerialPeek, 135, Asked, Serial, (), "", (int32_t), "byte")                                   \
  X(SerialWrite, 136, Asked, Serial, (Blob), "data", (uint32_t), "written")                      \
  /* I2C */                                                                                      \
  X(WireBegin, 150, Posted, Wire, (), "", (), "")                                                \
  X(WireEnd, 151, Posted, Wire, (), "", (), "")                                                  \
  X(WireClock, 152, Posted, Wire, (uint32_t), "hz", (), "")                                      \
  X(WireTransmit, 153, Asked, Wire, (uint8_t, bool, Blob), "address, stop, data", (uint8_t),     \
    "status")                                                                                    \
  X(WireRequest, 154, Asked, Wire, (uint8_t, uint32_t, bool), "address, quantity, stop", (Blob), \
    "data")                                                                                      \
  /* A write whose status the target knows from an earlier one (same address and first byte,     \
     same acknowledge epoch); the twin checks the status. */                                     \
  X(WireTransmitKnown, 155, Posted, Wire, (uint8_t, bool, arg::Status, Blob),                    \
    "address, stop, status, data", (), "")                                                       \
  /* Key-value store */                                                                          \
  X(KvSet, 170, Asked, Store, (uint32_t, Text, Blob), "flags, key, value", (int32_t), "result")  \
  X(KvGet, 171, Asked, Store, (uint32_t, arg::HasBuffer, arg::WantsSize, Text),                  \
    "size, has_buffer, wants_size, key", (int32_t, uint32_t, Blob), "result, actual_size, data") \
  X(KvRemove, 172, Asked, Store, (Text), "key", (int32_t), "result")                             \
  X(KvReset, 173, Asked, Store, (Text), "path", (int32_t), "result")                             \
  /* Hardware watchdog */                                                                        \
  X(WatchdogStart, 180, Asked, Watchdog, (uint32_t), "timeout_ms", (bool), "started")            \
  X(WatchdogStop, 181, Asked, Watchdog, (), "", (bool), "stopped")                               \
  X(WatchdogKick, 182, Posted, Watchdog, (), "", (), "")                                         \
  X(WatchdogRunning, 183, Asked, Watchdog, (), "", (bool), "running")                            \
  X(WatchdogTimeout, 184, Asked, Watchdog, (), "", (uint32_t), "timeout_ms")                     \
  /* Expansion chain and its modules */                                                          \
  X(OptaBegin, 190, Asked, Expansion, (), "", (uint8_t), "modules")                              \
  X(OptaUpdate, 191, Either, Expansion, (), "", (uint8_t), "modules")                            \
  X(OptaGet, 192, Asked, Expansion, (int32_t), "device",                                         \
    (bool, arg::Index, arg::Address, int32_t, arg::Modules),                                     \
    "bound, index, address, type, modules")                                                      \
  X(OptaType, 193, Asked, Expansion, (int32_t), "device", (uint8_t), "type")                     \
  X(OptaAddress, 194, Asked, Expansion, (int32_t), "device", (uint8_t), "address")               \
  X(ExpBool, 195, Asked, Expansion, (ModuleHandle), "module", (bool), "present")                 \
  X(AnAdcConfig, 196, Posted, Expansion,                                                         \
    (ModuleHandle, uint8_t, arg::AdcType, arg::PullDown, arg::Rejection, arg::Diagnostic,        \
     arg::Milliamps),                                                                            \
    "module, channel, type, pull_down, rejection, diagnostic, ma", (), "")                       \
  X(AnDacConfig, 197, Posted, Expansion,                                                         \
    (ModuleHandle, uint8_t, arg::DacType, arg::LimitCurrent, arg::Slew, arg::SlewRate),          \
    "module, channel, type, limit_current, slew, rate", (), "")                                  \
  X(AnRead, 198, Asked, Expansion, (ModuleHandle, uint8_t, bool), "module, channel, update",     \
    (int32_t), "count")                                                                          \
  X(AnSetVoltage, 199, Posted, Expansion, (ModuleHandle, uint8_t, float, bool),                  \
    "module, channel, volts, update", (), "")                                                    \
  X(AnGetVoltage, 200, Asked, Expansion, (ModuleHandle, uint8_t), "module, channel", (float),    \
    "volts")                                                                                     \
  X(AnPwm, 201, Posted, Expansion, (ModuleHandle, uint8_t, arg::Period, arg::Pulse),             \
    "module, channel, period_us, pulse_us", (), "")                                              \
  X(AnPwmPeriod, 202, Asked, Expansion, (ModuleHandle, uint8_t), "module, channel", (uint32_t),  \
    "period_us")                                                                                 \
  X(AnPwmPulse, 203, Asked, Expansion, (ModuleHandle, uint8_t), "module, channel", (uint32_t),   \
    "pulse_us")                                                                                  \
  X(AnFunction, 204, Asked, Expansion, (ModuleHandle, uint8_t), "module, channel", (uint8_t),    \
    "function")                                                                                  \
  X(DgWrite, 205, Posted, Expansion, (ModuleHandle, uint8_t, arg::OutputLevel, bool),            \
    "module, pin, level, update", (), "")                                                        \
  X(DgUpdateOutputs, 206, Posted, Expansion, (ModuleHandle), "module", (), "")                   \
  X(DgUpdateInputs, 207, Posted, Expansion, (ModuleHandle), "module", (), "")                    \
  X(DgRead, 208, Asked, Expansion, (ModuleHandle, uint8_t, bool), "module, pin, update", (bool), \
    "high")                                                                                      \
  X(DgAnalog, 209, Asked, Expansion, (ModuleHandle, uint8_t, bool), "module, pin, update",       \
    (int32_t), "count")                                                                          \
  X(DgOutputs, 210, Asked, Expansion, (ModuleHandle), "module", (uint8_t), "outputs")            \
  /* Ethernet: the interface, servers and connections (ids the twin hands out) */                \
  X(EthBegin, 230, Asked, Network,                                                               \
    (Mac, arg::Ip, arg::Dns, arg::Gateway, arg::Subnet, arg::Timeout, arg::ResponseTimeout),     \
    "mac, ip, dns, gateway, subnet, timeout_ms, response_timeout_ms", (int32_t), "result")       \
  X(EthAddress, 231, Asked, Network, (uint8_t), "which (0 local, 1 subnet, 2 gateway, 3 dns)",   \
    (uint32_t), "address")                                                                       \
  X(ServerBegin, 232, Asked, Network, (uint16_t), "port", (int32_t), "server")                   \
  X(ServerAvailable, 233, Asked, Network, (int32_t), "server", (int32_t), "client (-1: none)")   \
  X(ServerDrop, 234, Either, Network, (int32_t), "server", (), "")                               \
  X(ClientCopy, 235, Asked, Network, (int32_t), "client", (int32_t), "new_client")               \
  X(ClientDrop, 236, Either, Network, (int32_t), "client", (), "")                               \
  X(ClientBool, 237, Asked, Network, (int32_t), "client", (bool), "valid")                       \
  X(ClientConnected, 238, Asked, Network, (int32_t), "client", (uint8_t), "connected")           \
  X(ClientAvailable, 239, Asked, Network, (int32_t), "client", (int32_t), "bytes")               \
  X(ClientRead, 240, Asked, Network, (int32_t), "client", (int32_t), "byte")                     \
  X(ClientReadBuffer, 241, Asked, Network, (int32_t, uint32_t), "client, size", (int32_t, Blob), \
    "result, data")                                                                              \
  X(ClientPeek, 242, Asked, Network, (int32_t), "client", (int32_t), "byte")                     \
  X(ClientWrite, 243, Asked, Network, (int32_t, Blob), "client, data", (uint32_t), "written")    \
  X(ClientStop, 244, Posted, Network, (int32_t), "client", (), "")

// The twin's commands, each ended by the target with OpDone and its results. Same columns; the
// millis() of the twin travels in every message's header.
#define QBUS_COMMANDS(X)                                                                \
  X(Setup, 1, Asked, Contract, (), "", (), "")                                          \
  X(Loop, 2, Asked, Contract, (), "", (), "")                                           \
  X(Accessor, 3, Asked, Contract, (uint8_t), "accessor (its arguments follow)", (), "") \
  X(Stats, 4, Asked, Contract, (), "",                                                  \
    (arg::StackUsed, arg::StackSize, arg::HeapPeak, arg::Sleeps),                       \
    "stack_used, stack_size, heap_peak, target_sleeps")

// The contract's accessors, each one command (CmdAccessor, u8 code, then the arguments), answered
// with OpDone and the results. Same columns; sent is always Asked, the library the contract.
#define QBUS_ACCESSORS(X)                                                                         \
  X(Stations, 1, Asked, Contract, (), "", (int32_t), "stations")                                  \
  X(PerStation, 2, Asked, Contract, (uint8_t, int32_t), "which (the per-station index), station", \
    (double), "value")                                                                            \
  X(StationMode, 3, Asked, Contract, (int32_t), "station", (uint32_t, Blob), "full_length, text") \
  X(PumpFlowrate, 4, Asked, Contract, (), "", (double), "value")                                  \
  X(SetPumpFlowrate, 5, Asked, Contract, (double), "value", (), "")                               \
  X(Overheat, 6, Asked, Contract, (), "", (int32_t), "value")                                     \
  X(Reboot, 7, Asked, Contract, (), "", (int32_t), "value")                                       \
  X(SetReboot, 8, Asked, Contract, (int32_t), "value", (), "")                                    \
  X(ClearMemory, 9, Asked, Contract, (), "", (int32_t), "value")                                  \
  X(SetClearMemory, 10, Asked, Contract, (int32_t), "value", (), "")                              \
  X(ReportValue, 11, Asked, Contract, (Text), "key", (uint32_t, Blob), "full_length, text")

// The per-station accessors of the contract (QeloFirmwareContract members), by the index that
// PerStation carries.
#define QBUS_PER_STATION(X)      \
  X(0, pressureSetpoint)         \
  X(1, pressureState)            \
  X(2, inputPumpSpeedState)      \
  X(3, outputPumpSpeedState)     \
  X(4, fluidTemperatureSetpoint) \
  X(5, fluidTemperatureState)    \
  X(6, auxHeaterTemperatureSetpoint)
