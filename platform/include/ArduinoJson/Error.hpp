// Parse results and parse options.
#pragma once

#include <stdint.h>

namespace ArduinoJson {

// Carries the outcome of a parse back to the caller, together with the depth budget that the
// parser hands down by value as it recurses.
class DeserializationError {
 public:
  // Ok has to stay zero, because the parser tests raw codes with `if (err)`. The order also
  // indexes kNames.
  enum Code { Ok, EmptyInput, IncompleteInput, InvalidInput, NoMemory, TooDeep };

  DeserializationError() : code_(Ok) {}
  DeserializationError(Code c) : code_(c) {}  // NOLINT: implicit on purpose, as in the library

  Code code() const { return code_; }
  // True means failure, the reverse of a success flag.
  explicit operator bool() const { return code_ != Ok; }

  const char* c_str() const {
    static const char* const kNames[] = {"Ok",           "EmptyInput", "IncompleteInput",
                                         "InvalidInput", "NoMemory",   "TooDeep"};
    // The unsigned cast turns a negative code into a large one, so a single comparison catches
    // both ends.
    return static_cast<unsigned>(code_) < 6 ? kNames[code_] : "???";
  }
  const char* f_str() const { return c_str(); }

  friend bool operator==(const DeserializationError& a, const DeserializationError& b) {
    return a.code_ == b.code_;
  }
  friend bool operator!=(const DeserializationError& a, const DeserializationError& b) {
    return a.code_ != b.code_;
  }
  friend bool operator==(const DeserializationError& a, Code b) { return a.code_ == b; }
  friend bool operator==(Code a, const DeserializationError& b) { return a == b.code_; }
  friend bool operator!=(const DeserializationError& a, Code b) { return a.code_ != b; }
  friend bool operator!=(Code a, const DeserializationError& b) { return a != b.code_; }

 private:
  Code code_;
};

namespace DeserializationOption {

// Maximum depth of nested arrays and objects; 10 unless given.
class NestingLimit {
 public:
  NestingLimit() : value_(10) {}
  explicit NestingLimit(uint8_t n) : value_(n) {}

  uint8_t value() const { return value_; }
  // With a limit of 1, `[[]]` opens the outer array, then the inner one sees 0 and yields TooDeep.
  bool reached() const { return value_ == 0; }
  // Call only after reached() returned false: 0 would wrap to 255.
  NestingLimit decrement() const { return NestingLimit(static_cast<uint8_t>(value_ - 1)); }

 private:
  uint8_t value_;
};

}  // namespace DeserializationOption
}  // namespace ArduinoJson
