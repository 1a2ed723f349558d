// Opta expansion modules: the controller of the expansion chain and the module objects
// (host stand-in over the simulated chain).
//
// A module object is a small handle: controller, chain index, bus address and type code. The
// values a module last reported or was sent (channel functions, ADC counts, PWM pairs, output
// image, input bits) are kept by the controller per chain index, so copies of a handle share
// them. A handle converted to the wrong type, or taken from an empty position, tests false and
// every call on it does nothing.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>

#include "Arduino.h"

#define OPTA_CONTROLLER_MAX_EXPANSION_NUM 5

// Expansion type codes.
#define EXPANSION_NOT_VALID (0)
#define EXPANSION_DIGITAL_INVALID (1)
#define EXPANSION_OPTA_DIGITAL_MEC (2)
#define EXPANSION_OPTA_DIGITAL_STS (3)
#define EXPANSION_OPTA_ANALOG (4)

// Analog expansion: 8 configurable channels, then 4 PWM outputs.
#define OA_AN_CHANNELS_NUM 8
#define OA_PWM_CHANNELS_NUM 4
#define OA_FIRST_PWM_CH 8
#define OA_LAST_PWM_CH 11
#define OA_MAX_DAC_VALUE 8191
// Digital expansion: 16 inputs, 8 outputs.
#define OPTA_DIGITAL_IN_NUM 16
#define OPTA_DIGITAL_OUT_NUM 8

typedef enum { OA_VOLTAGE_ADC, OA_CURRENT_ADC } OaAdcType_t;
typedef enum { OA_VOLTAGE_DAC, OA_CURRENT_DAC } OaDacType_t;

namespace Opta {

typedef enum {
  OA_SLEW_RATE_0,
  OA_SLEW_RATE_1,
  OA_SLEW_RATE_2,
  OA_SLEW_RATE_3,
  OA_SLEW_RATE_4,
  OA_SLEW_RATE_5,
  OA_SLEW_RATE_6,
  OA_SLEW_RATE_7,
  OA_SLEW_RATE_8,
  OA_SLEW_RATE_9,
  OA_SLEW_RATE_10,
  OA_SLEW_RATE_11,
  OA_SLEW_RATE_12,
  OA_SLEW_RATE_13,
  OA_SLEW_RATE_14,
  OA_SLEW_RATE_15
} OaDacSlewRate_t;

}  // namespace Opta

class Controller;
namespace host {
struct ControllerRecords;  // the host's view of what the controller keeps (host only)
}

namespace Opta {

class Expansion {
 public:
  Expansion();
  Expansion(const Expansion&) = default;
  Expansion& operator=(const Expansion&) = default;
  virtual ~Expansion() {}

  // Presence test: bound to a discovered module that still answers with this type.
  virtual operator bool();

  uint8_t getType() const { return type; }
  uint8_t getI2CAddress() const { return i2c_address; }
  Controller* getCtrl() const { return ctrl; }
  uint8_t getIndex() const { return index; }

 protected:
  friend class ::Controller;
  // Copies `other` when its type is one of `typeMask` (bit per type code); otherwise becomes an
  // unbound handle that keeps only the controller.
  void copyIfType(const Expansion& other, unsigned typeMask);
  // Index is valid, the controller is set and the module at the index answers as `type`.
  bool bound() const;

  uint8_t index;
  uint8_t type;
  uint8_t i2c_address;
  Controller* ctrl;
};

class AnalogExpansion : public Expansion {
 public:
  AnalogExpansion() {}
  AnalogExpansion(Expansion& other);
  ~AnalogExpansion() override;
  AnalogExpansion& operator=(const AnalogExpansion&) = default;

  void beginChannelAsAdc(uint8_t ch, OaAdcType_t type, bool pull_down, bool rejection,
                         bool diagnostic, uint8_t ma);
  void beginChannelAsDac(uint8_t ch, OaDacType_t type, bool limit_current, bool enable_slew,
                         OaDacSlewRate_t sr);
  // Raw ADC count 0..65535 (0..10 V for a voltage ADC); with update true freshly read.
  int analogRead(int pin, bool update = true);
  // Voltage DAC output, 0..11 V. Acts only on a channel configured as voltage DAC.
  void pinVoltage(uint8_t ch, float voltage, bool update = true);
  // Volts of a voltage ADC channel (with update true freshly read) or the set value of a voltage
  // DAC; -1 otherwise.
  float pinVoltage(uint8_t ch, bool update = true);
  // PWM output ch 8..11; period and pulse in microseconds. Period 0 stops the output; a pulse
  // not shorter than the period is dropped; an unchanged pair is not sent again.
  void setPwm(uint8_t ch, uint32_t period, uint32_t pulse);
  uint32_t getPwmPeriod(uint8_t ch);
  uint32_t getPwmPulse(uint8_t ch);
};

class DigitalExpansion : public Expansion {
 public:
  DigitalExpansion() {}
  DigitalExpansion(Expansion& other);
  ~DigitalExpansion() override;
  DigitalExpansion& operator=(const DigitalExpansion&) = default;

  // Changes the output image (HIGH switches the output on, any other level off); with update
  // true also sends it.
  void digitalWrite(int pin, PinStatus st, bool update = false);
  // Level of an input from the last fetch (update true fetches first).
  PinStatus digitalRead(int pin, bool update = false);
  // Raw 14-bit count 0..16383 of an input; with update true freshly read.
  int analogRead(int pin, bool update = true);
  void updateDigitalInputs();
  void updateDigitalOutputs();
};

class DigitalStSolidExpansion : public DigitalExpansion {
 public:
  DigitalStSolidExpansion() {}
  DigitalStSolidExpansion(Expansion& other);
  ~DigitalStSolidExpansion() override;
  DigitalStSolidExpansion& operator=(const DigitalStSolidExpansion&) = default;
};

class DigitalMechExpansion : public DigitalExpansion {
 public:
  DigitalMechExpansion() {}
  DigitalMechExpansion(Expansion& other);
  ~DigitalMechExpansion() override;
  DigitalMechExpansion& operator=(const DigitalMechExpansion&) = default;
};

}  // namespace Opta

// The controller of the expansion chain.
class Controller {
 public:
  Controller();

  // Starts the shared I2C bus at 400 kHz, resets the modules and discovers the chain.
  void begin();
  // Picks up newly inserted modules, at most once a second.
  void update();

  // Module at chain position `device`; an unbound handle for an empty position or one past the
  // end of the chain.
  Opta::Expansion& getExpansion(int device);
  uint8_t getExpansionNum() { return num_; }
  uint8_t getExpansionType(uint8_t i);
  uint8_t getExpansionI2Caddress(uint8_t i);

 private:
  friend struct host::ControllerRecords;
  friend class Opta::Expansion;
  friend class Opta::AnalogExpansion;
  friend class Opta::DigitalExpansion;

  // What the controller keeps per chain index.
  struct Slot {
    Opta::Expansion exp;
    uint8_t function[OA_AN_CHANNELS_NUM];  // OaChannelFunction (platform/host/expansion.h)
    uint16_t adc[OA_AN_CHANNELS_NUM];
    uint16_t dac[OA_AN_CHANNELS_NUM];
    uint32_t pwmPeriod[OA_PWM_CHANNELS_NUM];
    uint32_t pwmPulse[OA_PWM_CHANNELS_NUM];
    uint8_t outputs;
    uint16_t inputs;
    uint16_t analogIn[OPTA_DIGITAL_IN_NUM];
    // The last presence test of the module bound here, valid while the chain's epoch is the one
    // it was made in (host::expansionsMayChange).
    uint32_t presentEpoch;
    bool present;
  };

  void clearSlot(int i);
  void discover(int position);
  Slot* slot(const Opta::Expansion& e);

  Slot slots_[OPTA_CONTROLLER_MAX_EXPANSION_NUM];
  Opta::Expansion dummy_;
  uint8_t num_;
  uint32_t lastHotPlugMs_;
};

extern Controller OptaController;

using namespace Opta;  // NOLINT: the library's controller header does the same
