// The recorder's clock hold: HOST:PORT read, connected (again) through the shared client.
#include "commission/record/hold_clock.h"

#include <cstdlib>

#include "commission/record/link.h"

namespace record {

bool parseHostPort(const std::string& address, std::string* host, int* port, std::string* error) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    *error = "'" + address + "' is not HOST:PORT (e.g. 127.0.0.1:40113)";
    return false;
  }
  const std::string p = address.substr(colon + 1);
  char* end = nullptr;
  const long v = std::strtol(p.c_str(), &end, 10);
  if (p.empty() || *end != '\0' || v < 1 || v > 65535) {
    *error = "'" + p + "' is not a port (1 to 65535)";
    return false;
  }
  *host = address.substr(0, colon);
  *port = static_cast<int>(v);
  return true;
}

bool HoldClock::connect(uint64_t* nowMs, int timeoutMs, std::string* error) {
  line_.disconnect();
  std::string why;
  const int fd = connectTcp(host_, port_, timeoutMs, &why);
  if (fd < 0) {
    *error = "the clock hold: " + why;
    return false;
  }
  line_.attach(fd);
  // A time already passed holds the clock where it stands, and the answer says where.
  return line_.runUntil(0, nowMs, timeoutMs, error);
}

}  // namespace record
