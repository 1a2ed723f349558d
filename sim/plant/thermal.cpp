/*
 * Integrates the temperatures of a station's fluid and its two heater elements with explicit Euler
 * steps. Each step settles which elements are powered, works out the heat flows, then moves the
 * temperatures. The caller has to keep the step short against the time constants, as Plant does
 * with stableStepS.
 */
#include "sim/plant/thermal.h"

namespace sim {

StationThermal::StationThermal(const ThermalParams& params) : p_(params) {
  s_.fluidC = s_.mainC = s_.auxC = p_.ambientC;
}

void StationThermal::step(double dtS, const ThermalInputs& in) {
  if (dtS <= 0.0) return;
  const double amb = p_.ambientC;
  s_.mainPowered = in.relayClosed && (in.mainSsrOn || mainOverheat);
  s_.auxPowered = in.relayClosed && (in.auxSsrVolts >= p_.auxOnVolts || auxOverheat);

  const HeaterParams& m = p_.mainHeater;
  const HeaterParams& a = p_.auxHeater;
  const double gMain = m.toFluidWPerK * (mainOverheat ? p_.overheatContactFraction : 1.0);
  const double gAux = a.toFluidWPerK * (auxOverheat ? p_.overheatContactFraction : 1.0);

  // The flows are taken from the temperatures at the start of the step, before any is changed, so
  // heat leaving an element is exactly what the fluid gains.
  const double qMainToFluid = gMain * (s_.mainC - s_.fluidC);
  const double qAuxToFluid = gAux * (s_.auxC - s_.fluidC);
  const double dMain =
      (s_.mainPowered ? m.powerW : 0.0) - qMainToFluid - m.toAmbientWPerK * (s_.mainC - amb);
  const double dAux =
      (s_.auxPowered ? a.powerW : 0.0) - qAuxToFluid - a.toAmbientWPerK * (s_.auxC - amb);
  const double dFluid = qMainToFluid + qAuxToFluid - p_.fluidToAmbientWPerK * (s_.fluidC - amb);

  if (m.heatCapacityJPerK > 0.0) s_.mainC += dMain * dtS / m.heatCapacityJPerK;
  if (a.heatCapacityJPerK > 0.0) s_.auxC += dAux * dtS / a.heatCapacityJPerK;
  if (p_.fluidHeatCapacityJPerK > 0.0) s_.fluidC += dFluid * dtS / p_.fluidHeatCapacityJPerK;
}

}  // namespace sim
