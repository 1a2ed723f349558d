// I/O channel classes: one object per actuator or sensor, bound once at start-up by the channel
// map, driven by write() and read by read(). Also the moving-average filter, the millisecond
// interval timer and linear scaling.
//
// A channel names its module by `exp` (0 or 1: index into myAnalogExpansion or
// myDigitalExpansion) and its channel on that module by `pin`.
#pragma once

#include <Arduino.h>
#include <OptaBlue.h>
#include <stdint.h>

#include "config/QELO_HARDWARE.h"

// Moving-average length the channel map gives the averaged inputs at start-up.
extern int NumSamples_SETPOINT;

// ---------------------------------------------------------------- outputs

// One digital output of a digital expansion. Every write sends the module's output image.
class digitalOutput_EXP {
 public:
  digitalOutput_EXP();
  void initHardware(int aExp, int aPin);
  void write(int aStatus);

  int pin;
  int exp;
  int state;
};

// One PWM output (0..3, module channel pin + 8) of an analog expansion, driven by speed in %.
class pwmOutput_EXP {
 public:
  pwmOutput_EXP();
  void initHardware(int aExp, int aPin);
  void write(double aSpeed);

  int exp;
  int pin;
  int state;
  double speed;
  uint16_t maxPulse;
  uint16_t pulse;
  uint16_t period;
  uint16_t offTime;
  // 1 while the recorded speed has not reached the module (written while it was absent, or the
  // module was bound again): the next write sends even an unchanged speed.
  int unsent;
};

class pwmPump_EXP : public pwmOutput_EXP {};

// A solenoid pump on a PWM output: fixed gap between pulses, pulse length from the speed.
class solenoidPump_EXP {
 public:
  solenoidPump_EXP();
  void initHardware(int aExp, int aPin);
  void write(double aSpeed);

  int exp;
  int pin;
  int state;
  double speed;
  uint16_t maxPulse;
  uint16_t offTime;
  float deadband;
  int unsent;  // as pwmOutput_EXP::unsent
};

// One voltage output of an analog expansion.
class dacOutput_EXP {
 public:
  dacOutput_EXP();
  void initHardware(int aExp, int aPin);
  void write(double aVoltage);

  int exp;
  int pin;
  int state;
  double voltage;
  // 1 when a write found the module absent, or the module was bound again: the module may hold
  // another voltage than `voltage`, so the next write sends even an unchanged one.
  int unsent;
};

// One of the controller's four relays together with its status light.
class relayOutput {
 public:
  relayOutput();
  void initHardware(int aPin);
  void write(int aValue);

  int invert;
  int pin;
  uint8_t RELAY_PINS[4];
  uint8_t LED_PINS[4];
  int state;
};

// ---------------------------------------------------------------- inputs

// Moving mean over the last numReadings readings, kept as a running sum.
class movingAverageObject {
 public:
  movingAverageObject();
  void setNumReadings(int n);
  float getMovingAverage(float aReading);
  // Empties the window: slots, sum and position back to zero; the length stays.
  void reset();

  const int MaxReadings;
  int numReadings;
  int readIndex;
  float readings[500];
  float total;
};

// One of the controller's own analog inputs, 10-bit counts.
class analogInput : public movingAverageObject {
 public:
  analogInput();
  void initHardware(int aPin);
  float read();

  int pin;
};

// One voltage input channel of an analog expansion; 999.0 while the module is absent.
class adcInput_ANALOG_EXP : public movingAverageObject {
 public:
  adcInput_ANALOG_EXP();
  void initHardware(int aExp, int aPin);
  float read();

  int exp;
  int pin;
};

// The analog reading of one input of a digital expansion; 999.0 while the module is absent.
class adcInput_DIGITAL_EXP : public movingAverageObject {
 public:
  adcInput_DIGITAL_EXP();
  void initHardware(int aExp, int aPin);
  float read();

  int exp;
  int pin;
};

// One digital input of a digital expansion: 0 or 1, 999 while the module is absent.
class digitalInput_EXP {
 public:
  digitalInput_EXP();
  void initHardware(int aExp, int aPin);
  int read();

  int invert;
  int exp;
  int pin;
  int state;
};

// ---------------------------------------------------------------- timer and scaling

// Millisecond interval timer on the 32-bit millis() clock. Ready once the elapsed time since
// the last start or reset reaches the interval, also across the clock's roll-over, and it stays
// ready until reset. Intervals of 2^32 ms or more are never reached.
class MyTimer {
 public:
  MyTimer(uint64_t _Interval);
  void reset();
  bool isReady();
  // Change the interval; the start stays, and readiness is judged anew.
  void setInterval_HOURS(uint64_t hours);
  void setInterval_MINUTES(uint64_t minutes);
  void setInterval_SECONDS(uint64_t seconds);
  void setInterval_MILLISECONDS(uint64_t ms);
  // Milliseconds left until ready; 0 once ready.
  uint64_t countdown();

  uint64_t Start;
  uint64_t Interval;
  // Set once the interval was seen to have passed; cleared by reset.
  bool Expired;
};

// Linear map of x from [in_min, in_max] to [out_min, out_max], without clamping.
float myMap(double x, double in_min, double in_max, double out_min, double out_max);
