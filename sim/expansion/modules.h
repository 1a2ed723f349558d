// Simulated Opta expansion modules. Tests and the plant drive their inputs and read their
// outputs here; the firmware reaches them only through OptaController.
//
// Units and ranges:
// - Analog module: channels 0..7, each high impedance (power-up), voltage/current ADC or
//   voltage/current DAC. ADC counts 0..65535 for 0..10 V; DAC code 0..8191 for 0..11 V.
//   PWM outputs 0..3 (module channels 8..11), period and pulse in microseconds.
// - Digital module (solid state): inputs 0..15 of 0..24 V seen as a 14-bit count 0..16383
//   (full scale about 28.4 V); an input reads HIGH from a count of 3000 (about 5.2 V) up.
//   Outputs 0..7, received as one image (bit n = output n).
//
// Every transaction the module receives is counted, also those it cannot act on. A module
// taken off the bus (setAnswering(false)) receives nothing and counts nothing.
#pragma once

#include <cstdint>

#include "platform/host/expansion.h"

namespace sim {

struct ExpansionCounters {
  uint32_t configure = 0;    // channel configurations
  uint32_t read = 0;         // analog readings (ADC channel, or analog value of an input)
  uint32_t pwm = 0;          // PWM settings
  uint32_t voltage = 0;      // DAC settings
  uint32_t outputImage = 0;  // digital output images
  uint32_t inputFetch = 0;   // fetches of all digital inputs
  uint32_t resets = 0;       // reset messages
  uint32_t total() const { return configure + read + pwm + voltage + outputImage + inputFetch; }
};

class SimModule : public host::ExpansionModule {
 public:
  bool answers() const override { return answering_; }
  void setAnswering(bool on) {
    answering_ = on;
    host::expansionsMayChange();
  }
  const ExpansionCounters& counters() const { return counters_; }
  void clearCounters() { counters_ = ExpansionCounters(); }

 protected:
  bool answering_ = true;
  ExpansionCounters counters_;
};

class AnalogModule : public SimModule {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kPwmOutputs = 4;
  static constexpr uint16_t kAdcMax = 65535;
  static constexpr uint16_t kDacMax = 8191;
  static constexpr double kAdcFullScaleV = 10.0;
  static constexpr double kDacFullScaleV = 11.0;

  AnalogModule();

  int typeCode() const override;
  void reset() override;
  bool configureChannel(uint8_t ch, uint8_t function) override;
  bool readAdc(uint8_t ch, uint16_t* code) override;
  bool writeDac(uint8_t ch, uint16_t code) override;
  bool writePwm(uint8_t ch, uint32_t periodUs, uint32_t pulseUs) override;

  // Inputs: what is applied to a channel's terminal (read only while it is an ADC).
  void setInputVolts(int ch, double volts);
  void setInputCode(int ch, uint16_t code);
  uint16_t inputCode(int ch) const;

  // Outputs.
  uint8_t channelFunction(int ch) const;  // OaChannelFunction
  uint16_t dacCode(int ch) const;         // 0 unless the channel is a DAC
  double dacVolts(int ch) const;
  uint32_t pwmPeriodUs(int output) const;  // output 0..3
  uint32_t pwmPulseUs(int output) const;
  // Fraction of time the PWM output is on, 0..1.
  double pwmDuty(int output) const;

 private:
  uint8_t function_[kChannels];
  uint16_t input_[kChannels];
  uint16_t dac_[kChannels];
  uint32_t period_[kPwmOutputs];
  uint32_t pulse_[kPwmOutputs];
};

class DigitalModule : public SimModule {
 public:
  static constexpr int kInputs = 16;
  static constexpr int kOutputs = 8;
  static constexpr uint16_t kAnalogMax = 16383;
  static constexpr uint16_t kHighThreshold = 3000;

  DigitalModule();

  int typeCode() const override;
  void reset() override;
  bool writeOutputs(uint8_t image) override;
  bool readInputs(uint16_t* levels) override;
  bool readAnalogInput(uint8_t pin, uint16_t* raw) override;

  // Inputs.
  void setInputVolts(int pin, double volts);
  void setInputCount(int pin, uint16_t count);
  void setInputLevel(int pin, bool high);  // 24 V or 0 V
  uint16_t inputCount(int pin) const;
  bool inputLevel(int pin) const;
  static uint16_t countForVolts(double volts);

  // Outputs.
  uint8_t outputImage() const { return outputs_; }
  bool output(int pin) const;

 private:
  uint16_t input_[kInputs];
  uint8_t outputs_ = 0;
};

}  // namespace sim
