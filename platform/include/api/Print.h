// Print: the byte-output interface of the Arduino core.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Turns text and numbers into bytes for a device that supplies only write(uint8_t). The print()
// overloads convert their argument and end in one of the write() overloads, and println() adds the
// line end. Return values are byte counts added up along the way, so a short count shows that the
// device took less than was offered.
#define DEC 10
#define HEX 16
#define OCT 8
#define BIN 2

namespace arduino {

class Print {
 public:
  // Out of line, so the vtables of Print and Stream live in the platform library alone (with
  // their type information, which the sanitizers' checks of firmware objects rely on).
  virtual ~Print();
  virtual size_t write(uint8_t b) = 0;
  // Fallback that sends byte by byte and keeps going after a byte that was not taken; a device
  // that can send blocks overrides it.
  virtual size_t write(const uint8_t* buffer, size_t size) {
    size_t n = 0;
    while (size--) n += write(*buffer++);
    return n;
  }
  // A null string writes nothing and returns 0, which also covers print() and println() of a null
  // pointer.
  size_t write(const char* s) {
    return s ? write(reinterpret_cast<const uint8_t*>(s), strlen(s)) : 0;
  }
  size_t write(const char* buffer, size_t size) {
    return write(reinterpret_cast<const uint8_t*>(buffer), size);
  }
  virtual int availableForWrite() { return 0; }
  virtual void flush() {}

  size_t print(const char s[]) { return write(s); }
  size_t print(char c) { return write(static_cast<uint8_t>(c)); }
  // An unsigned char is printed as a number, a char as a character: the value 65 gives "65" here
  // but "A" there.
  size_t print(unsigned char v, int base = DEC) {
    return print(static_cast<unsigned long>(v), base);
  }
  size_t print(int v, int base = DEC) { return print(static_cast<long>(v), base); }
  // Non-decimal bases print the 32-bit two's complement, as on the controller.
  size_t print(unsigned int v, int base = DEC) {
    return print(static_cast<unsigned long>(v), base);
  }
  size_t print(long v, int base = DEC);
  size_t print(unsigned long v, int base = DEC) { return printNumber(v, base); }
  size_t print(long long v, int base = DEC);
  size_t print(unsigned long long v, int base = DEC) { return printNumber(v, base); }
  // The second argument is the number of decimals, not a base as in the integer overloads.
  size_t print(double v, int digits = 2);

  size_t println(const char s[]) {
    // Kept as a separate statement because the operands of + have no fixed order; in one
    // expression the line end could go out before the text.
    const size_t n = print(s);
    return n + println();
  }
  size_t println(char c) {
    const size_t n = print(c);
    return n + println();
  }
  size_t println(unsigned char v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(int v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(unsigned int v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(long v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(unsigned long v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(long long v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(unsigned long long v, int base = DEC) {
    const size_t n = print(v, base);
    return n + println();
  }
  size_t println(double v, int digits = 2) {
    const size_t n = print(v, digits);
    return n + println();
  }
  size_t println(void) { return write(reinterpret_cast<const uint8_t*>("\r\n"), 2); }

 private:
  size_t printNumber(unsigned long long v, int base);
};

}  // namespace arduino
