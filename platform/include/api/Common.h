// Common definitions of the Arduino core API: pin types, time, the sketch entry points.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void yield(void);

typedef enum {
  LOW = 0,
  HIGH = 1,
  CHANGE = 2,
  FALLING = 3,
  RISING = 4,
} PinStatus;

typedef enum {
  INPUT = 0x0,
  OUTPUT = 0x1,
  INPUT_PULLUP = 0x2,
  INPUT_PULLDOWN = 0x3,
  OUTPUT_OPENDRAIN = 0x4,
} PinMode;

typedef enum {
  LSBFIRST = 0,
  MSBFIRST = 1,
} BitOrder;

#ifndef constrain
#define constrain(amt, low, high) ((amt) < (low) ? (low) : ((amt) > (high) ? (high) : (amt)))
#endif

typedef bool boolean;
typedef uint8_t byte;
typedef uint16_t word;

typedef uint8_t pin_size_t;

void pinMode(pin_size_t pinNumber, PinMode pinMode);
void digitalWrite(pin_size_t pinNumber, PinStatus status);
PinStatus digitalRead(pin_size_t pinNumber);
int analogRead(pin_size_t pinNumber);

// The controller's core returns unsigned long, which is uint32_t there; the host keeps the
// controller's 32-bit width (and its wrap-around) rather than its own 64-bit unsigned long.
uint32_t millis(void);
uint32_t micros(void);
void delay(unsigned long);

// The sketch's entry points, called by the core's main().
void setup(void);
void loop(void);

#ifdef __cplusplus
}  // extern "C"
#endif
