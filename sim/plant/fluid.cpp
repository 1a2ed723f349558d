#include "sim/plant/fluid.h"

#include <algorithm>

#include "sim/plant/pump.h"

namespace sim {

FluidCircuit::FluidCircuit(const FluidParams& params) : p_(params) {
  s_.pressurePu = p_.initialPressurePu;
  s_.supplyMl = p_.supplyMl;
  s_.flushMl = p_.flushMl;
}

void FluidCircuit::step(double dtS, const FluidInputs& in) {
  if (dtS <= 0.0) return;
  const double p = s_.pressurePu;
  // The inlet pump lifts fluid from the supply (at 0) into the circuit; an empty supply
  // gives it nothing to pump.
  double qIn = pumpFlowMlPerS(p_.inletPump, in.inletPump.periodUs, in.inletPump.pulseUs, p);
  if (s_.supplyMl <= 0.0) qIn = 0.0;
  const double qOut =
      pumpFlowMlPerS(p_.outletPump, in.outletPump.periodUs, in.outletPump.pulseUs, -p);
  double qHeads = p > 0.0 && p_.nozzleResistance > 0.0 ? p / p_.nozzleResistance : 0.0;
  if (in.printing) qHeads += p_.printConsumptionMlPerS;
  const double qBypass = in.bypassOpen && p_.bypassResistance > 0.0 ? p / p_.bypassResistance : 0.0;

  const double qRelief =
      p > p_.reliefPu && p_.reliefResistance > 0.0 ? (p - p_.reliefPu) / p_.reliefResistance : 0.0;

  double dV = (qIn - qOut - qHeads - qBypass - qRelief) * dtS;
  if (p_.complianceMlPerPu > 0.0) s_.pressurePu += dV / p_.complianceMlPerPu;

  s_.supplyMl -= qIn * dtS;
  const bool toWaste = in.wasteValveVolts >= p_.wasteOpenVolts;
  if (toWaste) {
    s_.wasteMl += qOut * dtS;
  } else {
    s_.supplyMl += qOut * dtS;
  }
  s_.supplyMl += (qBypass + qRelief) * dtS;
  s_.supplyMl = std::clamp(s_.supplyMl, 0.0, p_.supplyCapacityMl);
  s_.throughHeadsMl += qHeads * dtS;

  s_.inletFlow = qIn;
  s_.outletFlow = qOut;
  s_.headsFlow = qHeads;
  s_.bypassFlow = qBypass;
  s_.reliefFlow = qRelief;
}

}  // namespace sim
