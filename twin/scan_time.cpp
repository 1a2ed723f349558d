#include "twin/scan_time.h"

#include "platform/host/expansion.h"
#include "sim/machine/machine.h"

namespace twin {

uint64_t expansionBusTimeNs(const ExpansionCosts& c) {
  // Asked twice a scan: the counts of each kind are summed over the chain first, then costed.
  const sim::ExpansionChain& chain = sim::machine().chain();
  uint64_t configure = 0, read = 0, pwm = 0, voltage = 0, outputImage = 0, inputFetch = 0;
  for (int p = 0; p < host::kExpansionPositions; ++p) {
    const sim::ExpansionCounters n = chain.counters(p);
    configure += n.configure;
    read += n.read;
    pwm += n.pwm;
    voltage += n.voltage;
    outputImage += n.outputImage;
    inputFetch += n.inputFetch;
  }
  const uint64_t us = configure * c.configureUs + read * c.readUs + pwm * c.pwmUs +
                      voltage * c.voltageUs + outputImage * c.outputImageUs +
                      inputFetch * c.inputFetchUs;
  return us * 1000;
}

}  // namespace twin
