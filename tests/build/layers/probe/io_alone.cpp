// A program of the io/ objects alone, linked with the platform and nothing else of the firmware:
// it links only while io/ needs no symbol of core/ or the folders above it. Every channel class
// is bound and used once, against an empty expansion chain, so each of their objects is pulled
// in; the modules being absent, the inputs read the absent marker.
#include <Arduino.h>

#include "io/QELO_CLASSES.h"
#include "io/expansion_modules.h"

int main() {
  digitalOutput_EXP digitalOut;
  digitalOut.initHardware(0, 0);
  digitalOut.write(1);
  solenoidPump_EXP solenoid;
  solenoid.initHardware(0, 0);
  solenoid.write(50.0);
  pwmPump_EXP pwm;
  pwm.initHardware(0, 1);
  pwm.write(50.0);
  dacOutput_EXP dac;
  dac.initHardware(0, 4);
  dac.write(5.0);
  relayOutput relay;
  relay.initHardware(0);
  relay.write(0);

  analogInput analog;
  analog.initHardware(0);
  analog.setNumReadings(NumSamples_SETPOINT);
  analog.read();
  adcInput_ANALOG_EXP adc;
  adc.initHardware(0, 0);
  adcInput_DIGITAL_EXP count;
  count.initHardware(0, 0);
  digitalInput_EXP input;
  input.initHardware(0, 2);

  MyTimer timer(1000);
  timer.reset();
  const bool absent = static_cast<int>(adc.read()) == QELO_INVALID_READING &&
                      static_cast<int>(count.read()) == QELO_INVALID_READING &&
                      input.read() == QELO_INVALID_READING && !myAnalogExpansion[0];
  return absent && !timer.isReady() && myMap(5.0, 0.0, 10.0, 0.0, 100.0) == 50.0f ? 0 : 1;
}
