// Fuzzes the twin's control endpoint: a request's method, path and body, turned into an action
// on the running machine. Input: "METHOD PATH\n" then the body.
#include <string>

#include "rig.h"
#include "twin/endpoint/control_endpoint.h"
#include "sim/machine/machine.h"

namespace {

// Takes the actions that would reach the runner, without a runner.
class Target : public twin::ActionTarget {
 public:
  void sendLine(const std::string& line) override { lines += line.size(); }
  void powerCycle(uint64_t offMs) override { offTotal += offMs; }
  void resetController() override { ++resets; }
  size_t lines = 0;
  uint64_t offTotal = 0;
  int resets = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Target target;
  static twin::ControlEndpoint* endpoint = [] {
    fuzzrig::prepareHost();
    sim::machine().install(sim::MachineConfig{});
    return new twin::ControlEndpoint(target, [] { return nlohmann::json{{"ok", true}}; });
  }();
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t eol = in.find('\n');
  const std::string head = in.substr(0, eol);
  const std::string body = eol == std::string::npos ? std::string() : in.substr(eol + 1);
  const size_t sp = head.find(' ');
  const std::string method = head.substr(0, sp);
  const std::string path = sp == std::string::npos ? std::string() : head.substr(sp + 1);

  const std::string reply = endpoint->respond(method, path, body);
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0) abort();  // every request gets a status line
  return 0;
}
