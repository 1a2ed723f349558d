#include <cstdio>
#include <cstdlib>
#include <map>

#include "Ethernet.h"
#include "platform/host/network.h"
#include "platform/src/ethernet/net_state.h"

namespace host {
namespace {

struct NetConfig {
  std::map<uint16_t, HostEndpoint> mapping;
  bool log = false;
  bool configured = false;
  IPAddress ip, dns, gateway, subnet;
};

NetConfig& config() {
  static auto* c = new NetConfig;
  return *c;
}

std::string dotted(const IPAddress& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

}  // namespace

void mapControllerPort(uint16_t controllerPort, const HostEndpoint& endpoint) {
  config().mapping[controllerPort] = endpoint;
}

// An explicit mapping wins. Otherwise the port is served on loopback: 80 becomes 8080, 502 becomes
// 8502, and 1024 upwards stay the same, since Unix-like systems commonly reserve lower ports for
// privileged processes.
HostEndpoint hostEndpointFor(uint16_t controllerPort) {
  auto it = config().mapping.find(controllerPort);
  if (it != config().mapping.end()) return it->second;
  HostEndpoint ep;
  ep.address = "127.0.0.1";
  if (controllerPort == 80) {
    ep.port = 8080;
  } else if (controllerPort < 1024) {
    ep.port = static_cast<uint16_t>(controllerPort + 8000);
  } else {
    ep.port = controllerPort;
  }
  return ep;
}

// Gives the port actually bound, which differs from the mapping when that asked for port 0; a
// result of 0 means no open listener.
uint16_t boundHostPort(uint16_t controllerPort) {
  for (const auto& l : net::listeners()) {
    if (l.fd >= 0 && l.controllerPort == controllerPort) return l.hostPort;
  }
  return 0;
}

bool parseHostEndpoint(const std::string& text, HostEndpoint* out, std::string* error) {
  // The last colon splits, so colons within the address stay there; ":80" and "localhost:" are
  // refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "expected ADDR:PORT, not '" + text + "'";
    return false;
  }
  const std::string port = text.substr(colon + 1);
  char* end = nullptr;
  const unsigned long v = std::strtoul(port.c_str(), &end, 10);
  // strtoul would accept a sign and wrap -1 to a huge value, so signs are refused by hand; end
  // catches trailing text, as in "80x".
  if (*end || port[0] == '-' || port[0] == '+' || v > 65535) {
    *error = "port must be a whole number from 0 to 65535, not '" + port + "'";
    return false;
  }
  out->address = text.substr(0, colon);
  out->port = static_cast<uint16_t>(v);
  return true;
}

std::string controllerAddress() {
  return config().configured ? dotted(config().ip) : "";
}

void setNetworkLog(bool on) {
  config().log = on;
}

namespace {
NetworkTap* tapInstalled = nullptr;
}  // namespace

void setNetworkTap(NetworkTap* tap) {
  // Only the pointer is kept, so the tap must stay alive while installed; null turns it off.
  tapInstalled = tap;
}

namespace net {

void log(const std::string& line) {
  if (config().log) std::fprintf(stderr, "%s\n", line.c_str());
}

NetworkTap* tap() {
  return tapInstalled;
}

}  // namespace net

void recordEthernetConfig(const IPAddress& ip, const IPAddress& dns, const IPAddress& gateway,
                          const IPAddress& subnet) {
  NetConfig& c = config();
  c.configured = true;
  c.ip = ip;
  c.dns = dns;
  c.gateway = gateway;
  c.subnet = subnet;
}

IPAddress configuredAddress(int which) {
  const NetConfig& c = config();
  switch (which) {
    case 0:
      return c.ip;
    case 1:
      return c.dns;
    case 2:
      return c.gateway;
    default:
      return c.subnet;
  }
}

}  // namespace host

EthernetClass Ethernet;

int EthernetClass::begin(uint8_t* mac, IPAddress ip, IPAddress dns, IPAddress gateway,
                         IPAddress subnet, unsigned long timeout, unsigned long responseTimeout) {
  (void)mac;
  (void)timeout;
  (void)responseTimeout;
  host::recordEthernetConfig(ip, dns, gateway, subnet);
  return 1;
}

IPAddress EthernetClass::localIP() {
  return host::configuredAddress(0);
}
IPAddress EthernetClass::dnsServerIP() {
  return host::configuredAddress(1);
}
IPAddress EthernetClass::gatewayIP() {
  return host::configuredAddress(2);
}
IPAddress EthernetClass::subnetMask() {
  return host::configuredAddress(3);
}
