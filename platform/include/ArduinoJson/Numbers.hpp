// Number tokens: the lenient grammar accepted on input, and the text form used on output.
#pragma once

#include <math.h>
#include <stdlib.h>

#include "ArduinoJson/Core.hpp"

namespace ArduinoJson {
namespace detail {

// Longest number token the parser reads; further characters stay in the input.
const size_t kMaxNumberLength = 63;

inline bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal scaling as the controller's library does it: the mantissa is multiplied, one factor per
// set bit of the exponent from the lowest up, by the nearest float or double to 10^(2^i) or
// 10^-(2^i), each product rounded in the working precision. The result is often one step of the
// last bit away from the correctly rounded value, and that is the point: the same text gives the
// same value on both sides.
inline float scaleFloat(float m, int e) {
  static const float kUp[6] = {1e1f, 1e2f, 1e4f, 1e8f, 1e16f, 1e32f};
  static const float kDown[6] = {1e-1f, 1e-2f, 1e-4f, 1e-8f, 1e-16f, 1e-32f};
  const float* factors = e > 0 ? kUp : kDown;
  unsigned bits = static_cast<unsigned>(e < 0 ? -e : e);
  for (int i = 0; bits != 0 && i < 6; ++i, bits >>= 1) {
    if (bits & 1u) m *= factors[i];
  }
  return m;
}

inline double scaleDouble(double m, int e) {
  static const double kUp[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  static const double kDown[9] = {1e-1, 1e-2, 1e-4, 1e-8, 1e-16, 1e-32, 1e-64, 1e-128, 1e-256};
  const double* factors = e > 0 ? kUp : kDown;
  unsigned bits = static_cast<unsigned>(e < 0 ? -e : e);
  for (int i = 0; bits != 0 && i < 9; ++i, bits >>= 1) {
    if (bits & 1u) m *= factors[i];
  }
  return m;
}

// Parses a whole token the way the controller's library does, value for value.
// Grammar: optional sign, then a digit or '.', digits, optional fraction, optional exponent with
// optional sign and possibly no digits ("1e", ".", "+.5" are all accepted); anything left over
// refuses the token.
// Integers: a token of digits only is an unsigned integer up to 2^64 - 1, or with '-' a signed
// one down to -2^63. Everything else is floating:
// - The digits go into a 64-bit mantissa while they fit. The digit that would overflow it is not
//   added, but the mantissa has already been multiplied by ten, so such a value comes out ten
//   times too large (18446744073709551616 reads as 1.8446744073709552e20).
// - The mantissa is cut to 52 bits by dividing by ten; integer digits past it only raise the
//   decimal exponent; fraction digits are taken while the mantissa stays below (2^52 - 1) / 10
//   and the rest are dropped, without rounding.
// - While exponent digits are read, as soon as their value plus the shift from the mantissa
//   exceeds 308 (whatever the exponent's sign) the result is infinity for a positive exponent and
//   zero for a negative one, and the rest of the token is not looked at ("1e400e" is infinity).
// - A mantissa up to 2^23 - 1 with a decimal exponent within +-38 is scaled in float arithmetic
//   and kept as a float; otherwise in double arithmetic (see scaleFloat/scaleDouble).
inline bool parseNumber(const char* s, size_t n, Json& out) {
  size_t pos = 0;
  bool negative = false;
  if (pos < n && (s[pos] == '-' || s[pos] == '+')) {
    negative = s[pos] == '-';
    ++pos;
  }
  if (pos >= n || !(isDigit(s[pos]) || s[pos] == '.')) return false;

  const uint64_t kMaxU64 = ~uint64_t(0);
  uint64_t mantissa = 0;
  while (pos < n && isDigit(s[pos])) {
    uint64_t digit = static_cast<uint64_t>(s[pos] - '0');
    if (mantissa > kMaxU64 / 10) break;
    mantissa *= 10;
    if (mantissa > kMaxU64 - digit) break;  // multiplied already, digit left in the token
    mantissa += digit;
    ++pos;
  }

  if (pos == n) {
    if (!negative) {
      out = mantissa;
      return true;
    }
    if (mantissa <= uint64_t(1) << 63) {
      out = mantissa == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(mantissa);
      return true;
    }
  }

  const uint64_t kMaxMantissa = (uint64_t(1) << 52) - 1;
  int shift = 0;  // decimal exponent carried by the mantissa's dropped or fractional digits
  while (mantissa > kMaxMantissa) {
    mantissa /= 10;
    ++shift;
  }
  while (pos < n && isDigit(s[pos])) {
    ++shift;
    ++pos;
  }
  if (pos < n && s[pos] == '.') {
    ++pos;
    while (pos < n && isDigit(s[pos])) {
      if (mantissa < kMaxMantissa / 10) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(s[pos] - '0');
        --shift;
      }
      ++pos;
    }
  }

  int exponent = 0;
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < n && (s[pos] == '-' || s[pos] == '+')) {
      negativeExponent = s[pos] == '-';
      ++pos;
    }
    while (pos < n && isDigit(s[pos])) {
      exponent = exponent * 10 + (s[pos] - '0');
      if (exponent + shift > 308) {
        if (negativeExponent) {
          out = negative ? -0.0 : 0.0;
        } else {
          out = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        }
        return true;
      }
      ++pos;
    }
    if (negativeExponent) exponent = -exponent;
  }
  exponent += shift;
  if (pos != n) return false;

  double value;
  if (mantissa <= 8388607 && exponent >= -38 && exponent <= 38) {
    value = static_cast<double>(scaleFloat(static_cast<float>(mantissa), exponent));
  } else {
    value = scaleDouble(static_cast<double>(mantissa), exponent);
  }
  out = negative ? -value : value;
  return true;
}

// Output sink interface used by the writers: put(const char*, size_t).
template <typename TSink>
inline void putStr(TSink& sink, const char* s) {
  sink.put(s, strlen(s));
}

template <typename TSink>
inline void writeUnsigned(TSink& sink, uint64_t v) {
  char buf[24];
  char* p = buf + sizeof(buf);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  sink.put(p, static_cast<size_t>(buf + sizeof(buf) - p));
}

template <typename TSink>
inline void writeSigned(TSink& sink, int64_t v) {
  if (v < 0) {
    sink.put("-", 1);
    writeUnsigned(sink, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
  } else {
    writeUnsigned(sink, static_cast<uint64_t>(v));
  }
}

// The library's floating-point text: a budget of 6 decimals for values a float holds exactly
// (9 otherwise) when the integer part has one digit, fewer for longer integer parts; exponent
// form from 1e7 up and for magnitudes of 1e-5 and below; rounding half up on the last digit;
// trailing zeros dropped; "e" with no '+' and no padding; NaN and infinities as null.
template <typename TSink>
inline void writeFloat(TSink& sink, double value) {
  if (value != value || value == std::numeric_limits<double>::infinity() ||
      value == -std::numeric_limits<double>::infinity()) {
    putStr(sink, "null");
    return;
  }
  int budget = isFloatExact(value) ? 6 : 9;
  if (value < 0) {
    sink.put("-", 1);
    value = -value;
  }

  static const double kPositive[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  static const double kNegative[9] = {1e-1, 1e-2, 1e-4, 1e-8, 1e-16, 1e-32, 1e-64, 1e-128, 1e-256};
  int exponent = 0;
  if (value >= 1e7) {
    for (int i = 8; i >= 0; --i) {
      if (value >= kPositive[i]) {
        value *= kNegative[i];
        exponent += 1 << i;
      }
    }
  }
  if (value > 0 && value <= 1e-5) {
    for (int i = 8; i >= 0; --i) {
      if (value < kNegative[i] * 10) {
        value *= kPositive[i];
        exponent -= 1 << i;
      }
    }
  }

  uint32_t integral = static_cast<uint32_t>(value);
  int decimals = budget;
  for (uint32_t t = integral; t >= 10; t /= 10) --decimals;
  uint32_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  double scaled = (value - static_cast<double>(integral)) * static_cast<double>(scale);
  uint32_t fraction = static_cast<uint32_t>(scaled);
  if (scaled - static_cast<double>(fraction) >= 0.5) ++fraction;
  if (fraction >= scale) {
    fraction = 0;
    ++integral;
    if (exponent != 0 && integral >= 10) {
      integral = 1;
      ++exponent;
    }
  }
  while (decimals > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }

  writeUnsigned(sink, integral);
  if (decimals > 0) {
    char buf[12];
    for (int i = decimals - 1; i >= 0; --i) {
      buf[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    sink.put(".", 1);
    sink.put(buf, static_cast<size_t>(decimals));
  }
  if (exponent != 0) {
    sink.put("e", 1);
    writeSigned(sink, exponent);
  }
}

}  // namespace detail
}  // namespace ArduinoJson
