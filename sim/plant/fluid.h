// One station's fluid circuit: the inlet pump feeds it from the supply tank, the outlet pump
// returns fluid to the supply tank (or to waste while the waste valve is open), the print heads
// let fluid out in proportion to the pressure, and an open bypass valve short-cuts the circuit
// back to the supply. A relief valve (the overflow) returns fluid to the supply above its set
// pressure. The circuit stores fluid in its elastic parts and by compressing the damper's air
// cushion; the pressure follows from the stored volume.
#pragma once

#include <cstdint>

#include "sim/plant/params.h"
#include "sim/plant/pump.h"

namespace sim {

struct PwmDrive {
  uint32_t periodUs = 0;
  uint32_t pulseUs = 0;
  bool operator==(const PwmDrive& o) const {
    return periodUs == o.periodUs && pulseUs == o.pulseUs;
  }
};

struct FluidInputs {
  PwmDrive inletPump;
  PwmDrive outletPump;
  bool bypassOpen = false;
  double wasteValveVolts = 0.0;
  bool printing = false;
};

struct FluidState {
  double pressurePu = 0.0;
  double supplyMl = 0.0;
  double flushMl = 0.0;
  double wasteMl = 0.0;         // pumped to waste through the waste valve
  double throughHeadsMl = 0.0;  // left through the print heads (purge, printing)
  // Flows of the last step, ml/s.
  double inletFlow = 0.0;
  double outletFlow = 0.0;
  double headsFlow = 0.0;
  double bypassFlow = 0.0;
  double reliefFlow = 0.0;
};

class FluidCircuit {
 public:
  explicit FluidCircuit(const FluidParams& params = FluidParams());

  void step(double dtS, const FluidInputs& in);

  const FluidState& state() const { return s_; }
  FluidState& state() { return s_; }
  const FluidParams& params() const { return p_; }

  // Fluid stored above the circuit's contents at 0 pu, at pressure p, and its inverse.
  double storedMl(double pressurePu) const;
  double pressureFor(double storedMl) const;
  // Volume taken up per pressure unit at pressure p.
  double complianceAt(double pressurePu) const;

  bool supplyFloat() const { return s_.supplyMl > p_.supplyFloatMl; }
  bool flushFloat() const { return s_.flushMl > p_.flushFloatMl; }

 private:
  // A pump's free delivery for the drive it had last (the drive holds over many steps).
  struct PumpMemo {
    bool known = false;
    PwmDrive drive;
    FreeDelivery free;
  };
  const FreeDelivery& freeDeliveryFor(PumpMemo& memo, const PumpParams& p, const PwmDrive& drive);

  FluidParams p_;
  FluidState s_;
  PumpMemo inletMemo_;
  PumpMemo outletMemo_;
};

}  // namespace sim
