#include "sim/plant/fluid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/plant/pump.h"

namespace sim {

FluidCircuit::FluidCircuit(const FluidParams& params) : p_(params) {
  s_.pressurePu = p_.initialPressurePu;
  s_.supplyMl = p_.supplyMl;
  s_.flushMl = p_.flushMl;
}

double FluidCircuit::storedMl(double pressurePu) const {
  double v = p_.complianceMlPerPu * pressurePu;
  if (p_.airCushionMl > 0.0) {
    // Boyle: the cushion of V0 at the atmosphere's pressure holds V0 * pa / (pa + p) at p.
    const double absolute = std::max(p_.atmospherePu + pressurePu, 1e-9 * p_.atmospherePu);
    v += p_.airCushionMl * pressurePu / absolute;
  }
  return v;
}

double FluidCircuit::pressureFor(double storedMl) const {
  const double c = p_.complianceMlPerPu;
  if (p_.airCushionMl <= 0.0) return c > 0.0 ? storedMl / c : 0.0;
  // c p + V0 p / (pa + p) = V, times (pa + p): c p^2 + (c pa + V0 - V) p - V pa = 0. The root
  // above -pa, written so that it stays exact near 0 and holds for c = 0.
  const double pa = p_.atmospherePu;
  const double b = c * pa + p_.airCushionMl - storedMl;
  const double d = b * b + 4.0 * c * storedMl * pa;
  const double den = b + std::sqrt(std::max(d, 0.0));
  if (!(den > 0.0)) return std::numeric_limits<double>::max();  // the cushion is crushed
  return 2.0 * storedMl * pa / den;
}

double FluidCircuit::complianceAt(double pressurePu) const {
  double c = p_.complianceMlPerPu;
  if (p_.airCushionMl > 0.0) {
    const double absolute = std::max(p_.atmospherePu + pressurePu, 1e-9 * p_.atmospherePu);
    c += p_.airCushionMl * p_.atmospherePu / (absolute * absolute);
  }
  return c;
}

const FreeDelivery& FluidCircuit::freeDeliveryFor(PumpMemo& memo, const PumpParams& p,
                                                  const PwmDrive& drive) {
  if (!memo.known || !(memo.drive == drive)) {
    memo.free = freeDelivery(p, drive.periodUs, drive.pulseUs);
    memo.drive = drive;
    memo.known = true;
  }
  return memo.free;
}

void FluidCircuit::step(double dtS, const FluidInputs& in) {
  if (dtS <= 0.0) return;
  const double p = s_.pressurePu;
  // The inlet pump lifts fluid from the supply (at 0) into the circuit; an empty supply
  // gives it nothing to pump.
  double qIn =
      pumpFlowMlPerS(p_.inletPump, freeDeliveryFor(inletMemo_, p_.inletPump, in.inletPump), p);
  if (s_.supplyMl <= 0.0) qIn = 0.0;
  double qOut =
      pumpFlowMlPerS(p_.outletPump, freeDeliveryFor(outletMemo_, p_.outletPump, in.outletPump), -p);
  double qHeads = p > 0.0 && p_.nozzleResistance > 0.0 ? p / p_.nozzleResistance : 0.0;
  if (in.printing) qHeads += p_.printConsumptionMlPerS;
  const double qBypass = in.bypassOpen && p_.bypassResistance > 0.0 ? p / p_.bypassResistance : 0.0;

  const double qRelief =
      p > p_.reliefPu && p_.reliefResistance > 0.0 ? (p - p_.reliefPu) / p_.reliefResistance : 0.0;

  double stored = storedMl(p) + (qIn - qOut - qHeads - qBypass - qRelief) * dtS;
  // Past the circuit's contents the outlet pump draws air: it delivers only what is there.
  const double floor = -std::max(p_.circuitMl, 0.0);
  if (stored < floor && qOut > 0.0) {
    const double shortMl = std::min(floor - stored, qOut * dtS);
    qOut -= shortMl / dtS;
    stored += shortMl;
  }
  s_.pressurePu = pressureFor(stored);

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
