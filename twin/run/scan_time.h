// Time the expansion bus traffic would take on the controller, from the simulated modules'
// transaction counts.
#pragma once

#include <cstdint>

namespace twin {

// Exchange times per transaction kind, in microseconds, as the module maker states them for the
// controller's 400 kHz expansion bus (one ADC read 550, one DAC write 560, one PWM write 700, all
// digital inputs 580, one analog input of a digital module 600; configuration and the digital
// output image are taken as one DAC write).
struct ExpansionCosts {
  uint32_t configureUs = 560;
  uint32_t adcReadUs = 550;      // one ADC channel of an analog module
  uint32_t analogInputUs = 600;  // one analog input of a digital module
  uint32_t pwmUs = 700;
  uint32_t voltageUs = 560;
  uint32_t outputImageUs = 560;
  uint32_t inputFetchUs = 580;
};

// Total bus time of every transaction the fitted modules have received so far, in ns.
uint64_t expansionBusTimeNs(const ExpansionCosts& costs = ExpansionCosts());

}  // namespace twin
