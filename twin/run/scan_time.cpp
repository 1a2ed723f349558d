// Expansion bus time of a scan, from the simulated chain's transaction counts.
#include "twin/run/scan_time.h"

#include "platform/host/expansion.h"
#include "sim/machine/machine.h"

namespace twin {

uint64_t expansionBusTimeNs(const ExpansionCosts& c) {
  // Asked twice a scan: the counts of each kind are summed over the chain first, then costed.
  const sim::ExpansionChain& chain = sim::machine().chain();
  uint64_t configure = 0, adcRead = 0, analogInput = 0, pwm = 0, voltage = 0, outputImage = 0,
           inputFetch = 0;
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    const sim::ExpansionCounters n = chain.counters(p);
    configure += n.configure;
    // A module counts its analog readings as one kind; which kind follows from the module.
    (chain.kind(p) == sim::ExpansionKind::Digital ? analogInput : adcRead) += n.read;
    pwm += n.pwm;
    voltage += n.voltage;
    outputImage += n.outputImage;
    inputFetch += n.inputFetch;
  }
  const uint64_t us = configure * c.configureUs + adcRead * c.adcReadUs +
                      analogInput * c.analogInputUs + pwm * c.pwmUs + voltage * c.voltageUs +
                      outputImage * c.outputImageUs + inputFetch * c.inputFetchUs;
  return us * 1000;
}

}  // namespace twin
