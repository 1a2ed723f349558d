// IPv4 address of the Arduino network API.
#pragma once

#include <stdint.h>

#include "api/Print.h"

namespace arduino {

// Holds four octets in written order and converts them to and from a 32-bit value, compares them
// and prints them in dotted form.
class IPAddress {
 public:
  IPAddress() : b_{0, 0, 0, 0} {}
  IPAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : b_{a, b, c, d} {}
  // Network byte order as stored in memory: the first octet is the lowest byte.
  explicit IPAddress(uint32_t v)
      : b_{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
           static_cast<uint8_t>(v >> 24)} {}
  // The mask keeps the index within the array by wrapping it: 4 reads octet 0.
  uint8_t operator[](int i) const { return b_[i & 3]; }
  uint8_t& operator[](int i) { return b_[i & 3]; }
  explicit operator uint32_t() const {
    return static_cast<uint32_t>(b_[0]) | (static_cast<uint32_t>(b_[1]) << 8) |
           (static_cast<uint32_t>(b_[2]) << 16) | (static_cast<uint32_t>(b_[3]) << 24);
  }
  bool operator==(const IPAddress& o) const {
    return b_[0] == o.b_[0] && b_[1] == o.b_[1] && b_[2] == o.b_[2] && b_[3] == o.b_[3];
  }
  bool operator!=(const IPAddress& o) const { return !(*this == o); }
  size_t printTo(Print& p) const {
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
      if (i) n += p.print('.');
      n += p.print(static_cast<unsigned>(b_[i]));
    }
    return n;
  }

 private:
  uint8_t b_[4];
};

}  // namespace arduino

using arduino::IPAddress;
