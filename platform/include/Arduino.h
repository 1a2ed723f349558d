// Arduino core API as the firmware uses it on the controller (host stand-in).
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/IPAddress.h"
#include "api/Print.h"
#include "mbed.h"

typedef uint8_t byte;
typedef bool boolean;

#define LOW 0
#define HIGH 1
#define INPUT 0
#define OUTPUT 1
#define INPUT_PULLUP 2
#define INPUT_PULLDOWN 3

// Controller pins: relays, their status lights and the analog inputs.
#define RELAY1 0
#define RELAY2 1
#define RELAY3 2
#define RELAY4 3
#define LED_D0 7
#define LED_D1 9
#define LED_D2 8
#define LED_D3 153
#define LED_RELAY1 LED_D0
#define LED_RELAY2 LED_D1
#define LED_RELAY3 LED_D2
#define LED_RELAY4 LED_D3
#define A0 15
#define A1 16
#define A2 17
#define A3 18
#define A4 19
#define A5 20
#define A6 21
#define A7 22
#define NUM_ANALOG_INPUTS 8

uint32_t millis();
uint32_t micros();
void delay(uint32_t ms);
void yield();

void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
int digitalRead(int pin);
int analogRead(int pin);

namespace arduino {

// The USB serial port. It is also the console's file handle.
class HardwareSerial : public Stream, public mbed::FileHandle {
 public:
  virtual void begin(unsigned long baud);
  virtual void end();
  virtual explicit operator bool();
  int available() override;
  int read() override;
  int peek() override;
  size_t write(uint8_t b) override;
  size_t write(const uint8_t* buffer, size_t size) override;
  using Print::write;
  ssize_t write(const void* buffer, size_t size) override;
  ssize_t read(void* buffer, size_t size) override;
  int availableForWrite() override { return 4096; }
};

}  // namespace arduino

using arduino::HardwareSerial;
using arduino::Print;
using arduino::Stream;

extern arduino::HardwareSerial Serial;
