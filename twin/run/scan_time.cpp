// Expansion bus time of a scan, from the simulated chain's transaction counts.
#include "twin/run/scan_time.h"

#include "sim/machine/machine.h"

namespace twin {

uint64_t expansionBusTimeNs(const ExpansionCosts& c) {
  // Asked twice a scan: the counts of each kind are summed over the chain first, then costed.
  const sim::ExpansionChain::CounterTotals n = sim::machine().chain().counterTotals();
  const uint64_t us = n.configure * c.configureUs + n.analogReads * c.adcReadUs +
                      n.digitalReads * c.analogInputUs + n.pwm * c.pwmUs + n.voltage * c.voltageUs +
                      n.outputImage * c.outputImageUs + n.inputFetch * c.inputFetchUs;
  return us * 1000;
}

}  // namespace twin
