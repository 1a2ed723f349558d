#include "twin/scan_time.h"

#include "platform/host/expansion.h"
#include "sim/machine/machine.h"

namespace twin {

uint64_t expansionBusTimeNs(const ExpansionCosts& c) {
  const sim::ExpansionChain& chain = sim::machine().chain();
  uint64_t us = 0;
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    const sim::ExpansionCounters n = chain.counters(p);
    // A module counts its analog readings as one kind; which kind follows from the module.
    const uint32_t readUs =
        chain.kind(p) == sim::ExpansionKind::Digital ? c.analogInputUs : c.adcReadUs;
    us += uint64_t{n.configure} * c.configureUs + uint64_t{n.read} * readUs +
          uint64_t{n.pwm} * c.pwmUs + uint64_t{n.voltage} * c.voltageUs +
          uint64_t{n.outputImage} * c.outputImageUs + uint64_t{n.inputFetch} * c.inputFetchUs;
  }
  return us * 1000;
}

}  // namespace twin
