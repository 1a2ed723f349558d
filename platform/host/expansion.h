// The expansion chain behind OptaController: a module may sit at each chain position. The
// controller stand-in talks to whatever is attached here; the simulated machine (sim/expansion)
// attaches its modules. Each call is one bus transaction; a module that does not answer
// (removed, unpowered) makes the transaction fail and must not act on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Opta {
class Expansion;
}

// Function of an analog channel, as the controller last configured it.
enum OaChannelFunction : uint8_t {
  OA_FN_HIGH_IMPEDANCE = 0,
  OA_FN_VOLTAGE_ADC,
  OA_FN_CURRENT_ADC,
  OA_FN_VOLTAGE_DAC,
  OA_FN_CURRENT_DAC
};

namespace host {

constexpr int kExpansionPositions = 5;
// Bus address of the module at chain position 0; each further position takes the next one.
constexpr uint8_t kExpansionFirstAddress = 0x0B;
// Full scale of an analog module's ADC count.
constexpr uint16_t kAdcMaxCode = 65535;

class ExpansionModule {
 public:
  virtual ~ExpansionModule() = default;

  // Type code as the module reports it at discovery (EXPANSION_OPTA_ANALOG, ...).
  virtual int typeCode() const = 0;
  // False while the module is off the bus.
  virtual bool answers() const = 0;
  // The controller's reset message: back to the module's power-up state.
  virtual void reset() = 0;

  // Analog module. Each returns false when the transaction fails or the module has no such
  // function.
  virtual bool configureChannel(uint8_t ch, uint8_t function) {
    (void)ch, (void)function;
    return false;
  }
  virtual bool readAdc(uint8_t ch, uint16_t* code) {
    (void)ch, (void)code;
    return false;
  }
  virtual bool writeDac(uint8_t ch, uint16_t code) {
    (void)ch, (void)code;
    return false;
  }
  // ch 8..11; period and pulse in microseconds.
  virtual bool writePwm(uint8_t ch, uint32_t periodUs, uint32_t pulseUs) {
    (void)ch, (void)periodUs, (void)pulseUs;
    return false;
  }

  // Digital module.
  virtual bool writeOutputs(uint8_t image) {
    (void)image;
    return false;
  }
  virtual bool readInputs(uint16_t* levels) {
    (void)levels;
    return false;
  }
  virtual bool readAnalogInput(uint8_t pin, uint16_t* raw) {
    (void)pin, (void)raw;
    return false;
  }
};

// Attaching nullptr empties the position. The module must outlive its attachment.
void expansionAttach(int position, ExpansionModule* module);
ExpansionModule* expansionAt(int position);

// The firmware tests a module's presence many times a scan; OptaController remembers each
// answer until this is called. Whatever changes whether a module answers, or which module sits
// at a position, calls it (attaching does so itself).
void expansionsMayChange();

// What OptaController keeps for a module: the function it last configured on an analog channel
// (an OaChannelFunction; high impedance for another module or channel), and the output image it
// last set on a digital module (0 for another module).
uint8_t channelFunction(const Opta::Expansion& module, uint8_t ch);
uint8_t outputImage(const Opta::Expansion& module);

// How often the firmware serviced the expansion bus (OptaController.begin / update).
uint32_t expansionBeginCount();
uint32_t expansionUpdateCount();

}  // namespace host
