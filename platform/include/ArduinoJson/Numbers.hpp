// Number tokens: the lenient grammar accepted on input, and the text form used on output.
#pragma once

#include <locale.h>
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

// Parses a whole token: optional sign, then a digit or '.', digits, optional fraction, optional
// exponent with optional sign and possibly no digits ("1e", ".", "+.5" are all accepted).
// Integers keep their exact value (unsigned when non-negative); anything with a fraction or
// exponent, or an integer beyond 64 bits, becomes a double. Values with at most seven significant
// digits (mantissa up to 2^23 - 1) and a decimal exponent within +-38 are rounded to float
// precision, as the controller's library stores them; unlike that library the conversion is
// correctly rounded (strtof/strtod).
inline bool parseNumber(const char* s, size_t n, Json& out) {
  size_t pos = 0;
  bool negative = false;
  if (pos < n && (s[pos] == '-' || s[pos] == '+')) {
    negative = s[pos] == '-';
    ++pos;
  }
  if (pos >= n || !(isDigit(s[pos]) || s[pos] == '.')) return false;

  // Significant digits for the float/double decision, saturated well above 2^23.
  uint64_t mantissa = 0;
  bool mantissaSaturated = false;
  long decimalShift = 0;
  auto addDigit = [&](char c) {
    if (mantissaSaturated) return;
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    if (mantissa >= (uint64_t(1) << 53)) mantissaSaturated = true;
  };

  uint64_t integer = 0;
  bool integerOverflow = false;
  size_t intStart = pos;
  while (pos < n && isDigit(s[pos])) {
    uint64_t d = static_cast<uint64_t>(s[pos] - '0');
    if (integer > (UINT64_MAX - d) / 10) integerOverflow = true;
    if (!integerOverflow) integer = integer * 10 + d;
    addDigit(s[pos]);
    ++pos;
  }
  size_t intEnd = pos;

  if (pos == n && !integerOverflow) {
    if (!negative) {
      out = integer;
      return true;
    }
    if (integer <= uint64_t(1) << 63) {
      out = integer == (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(integer);
      return true;
    }
  }

  size_t fracStart = pos, fracEnd = pos;
  if (pos < n && s[pos] == '.') {
    fracStart = fracEnd = ++pos;
    while (pos < n && isDigit(s[pos])) {
      addDigit(s[pos]);
      --decimalShift;
      ++pos;
    }
    fracEnd = pos;
  }

  long exponent = 0;
  bool expNegative = false;
  size_t expStart = pos, expEnd = pos;
  if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < n && (s[pos] == '-' || s[pos] == '+')) {
      expNegative = s[pos] == '-';
      ++pos;
    }
    expStart = pos;
    while (pos < n && isDigit(s[pos])) {
      if (exponent < 100000) exponent = exponent * 10 + (s[pos] - '0');
      ++pos;
    }
    expEnd = pos;
  }
  if (pos != n) return false;
  if (expNegative) exponent = -exponent;

  // Rebuilt in the strict form strtod expects, with the locale's decimal point.
  const char* point = localeconv()->decimal_point;
  std::string norm;
  norm.reserve(n + 8);
  if (negative) norm += '-';
  if (intEnd > intStart)
    norm.append(s + intStart, intEnd - intStart);
  else
    norm += '0';
  norm += (point && point[0]) ? point : ".";
  if (fracEnd > fracStart)
    norm.append(s + fracStart, fracEnd - fracStart);
  else
    norm += '0';
  norm += expNegative ? "e-" : "e";
  if (expEnd > expStart)
    norm.append(s + expStart, expEnd - expStart);
  else
    norm += '0';

  long decimalExponent = exponent + decimalShift;
  bool floatPrecision =
      !mantissaSaturated && mantissa <= 8388607 && decimalExponent >= -38 && decimalExponent <= 38;
  if (floatPrecision) {
    out = static_cast<double>(strtof(norm.c_str(), nullptr));
  } else {
    out = strtod(norm.c_str(), nullptr);
  }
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
