// What a scenario event or a request to the twin's control endpoint can do to the running
// machine: send a host line to the controller, inject and clear faults, change the plant's
// state, restart or power-cycle the controller. Both take the same JSON objects, e.g.
//   {"do":"module_out","position":0}
//   {"do":"sensor","station":1,"sensor":"pressure","state":"stuck","counts":17000}
// docs/twin.md lists every action.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "sim/motion/tic_device.h"
#include "sim/plant/printbar.h"
#include "sim/plant/sensor.h"

namespace twin {

struct Action {
  enum class Kind {
    Send,
    Http,
    HttpRequest,
    ModuleOut,
    ModuleIn,
    Sensor,
    Switch,
    Limit,
    Overheat,
    Set,
    PowerCycle,
    Reset,
    Store,
  };
  Kind kind = Kind::Send;
  std::string line;    // Send, Http; HttpRequest: the request's bytes
  bool close = false;  // HttpRequest: the client ends its side once it has sent the request
  int position = 0;    // ModuleOut, ModuleIn
  int station = 0;     // Sensor, Overheat, Set: index 0..3
  std::string sensor;  // pressure | fluid | aux_heater | main_heater
  sim::SensorFault fault = sim::SensorFault::None;
  int counts = -1;    // Sensor stuck at this raw count; -1: where it is
  int bar = 0;        // Switch: index 0..3
  std::string which;  // Switch: up|wipe|down|home|limit; Limit: forward|reverse
  sim::SwitchStuck stuck = sim::SwitchStuck::None;
  int axis = 1;  // Limit: 1..8
  sim::Force force = sim::Force::Auto;
  bool mainHeater = false;  // Overheat
  bool on = false;          // Overheat; Store: the store refuses writes
  nlohmann::json set;       // Set: plant values by name
  uint64_t offMs = 1000;    // PowerCycle
};

// What the actions need of the running twin besides the simulated machine.
class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // Queues a host line on the controller's serial port (a line end is added).
  virtual void sendLine(const std::string& line) = 0;
  // Sends a command through the controller's HTTP endpoint, as a client on loopback would.
  virtual bool sendHttp(const std::string& command, std::string* error) {
    (void)command;
    *error = "no HTTP endpoint here";
    return false;
  }
  // Sends one request's bytes as they are, from a client on loopback of its own.
  virtual bool sendHttpRequest(const std::string& request, bool close, std::string* error) {
    (void)request;
    (void)close;
    *error = "no HTTP endpoint here";
    return false;
  }
  // Carries out the action `a`, read from the JSON object `j`; a target that records overrides it.
  virtual bool apply(const nlohmann::json& j, const Action& a, std::string* error);
  // Power off, `offMs` with everything de-energised, power on.
  virtual void powerCycle(uint64_t offMs) = 0;
  // The controller alone restarts (as on its watchdog); the machine keeps running.
  virtual void resetController() = 0;
};

// Checks and converts one JSON action; false with a message on anything malformed.
bool parseAction(const nlohmann::json& j, Action* out, std::string* error);
// Text whose characters U+0000 to U+00FF each stand for one byte (a line that is not UTF-8, as
// `bytes: true` writes it) into those bytes; false when a character lies beyond U+00FF.
bool bytesFromText(const std::string& utf8, std::string* out);
// Carries the action out; false with a message when it cannot (e.g. the device is not fitted).
bool applyAction(const Action& a, ActionTarget& target, std::string* error);

// Durations: a number of milliseconds, or a text with a unit: "250ms", "2s", "1.5min", "1h".
bool parseDuration(const nlohmann::json& j, uint64_t* ms, std::string* error);

}  // namespace twin
