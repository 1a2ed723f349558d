/*
 * Turns numbers into text and hands it to write(), with integers of either sign ending in
 * printNumber, which fills its buffer backwards from the lowest digit.
 */
#include <cstdio>

#include "Arduino.h"

namespace arduino {

Print::~Print() {}
Stream::~Stream() {}

size_t Print::printNumber(unsigned long long v, int base) {
  if (base < 2) base = 10;
  // Base 2 is the longest case: one character per bit, plus the terminator.
  char buf[8 * sizeof(unsigned long long) + 1];
  char* p = buf + sizeof(buf);
  *--p = '\0';
  do {
    int d = static_cast<int>(v % static_cast<unsigned>(base));
    *--p = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    v /= static_cast<unsigned>(base);
  } while (v);
  return write(p);
}

size_t Print::print(long v, int base) {
  // Other bases show the 32-bit pattern, so -1 in base 16 prints FFFFFFFF even where long is
  // wider.
  if (base != 10) return printNumber(static_cast<uint32_t>(v), base);
  return print(static_cast<long long>(v), base);
}

size_t Print::print(long long v, int base) {
  if (base == 10 && v < 0) {
    size_t n = print('-');
    // Negating as unsigned also gives the right magnitude for the lowest long long.
    return n + printNumber(0ull - static_cast<unsigned long long>(v), 10);
  }
  return printNumber(static_cast<unsigned long long>(v), base);
}

size_t Print::print(double v, int digits) {
  if (std::isnan(v)) return print("nan");
  if (std::isinf(v)) return print("inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 0 : digits, v);
  return print(buf);
}

}  // namespace arduino
