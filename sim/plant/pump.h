// Mean delivery of a solenoid pump from the PWM it is driven with.
#pragma once

#include <cstdint>

#include "sim/plant/params.h"

namespace sim {

// Strokes per second times the volume of one stroke, in ml/s, with the pump working against
// a pressure rise `risePu` (outlet side minus inlet side; negative helps it along). A period
// of 0 or a pulse of 0 is a stopped pump.
double pumpFlowMlPerS(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs, double risePu);

// What a drive delivers before the pressure's load: the pump's curve then scales it. A drive holds
// over many integration steps, so the circuit works this out once per drive.
struct FreeDelivery {
  bool strokes = false;  // the drive makes strokes at all
  double mlPerS = 0.0;   // strokes per second times the stroke's volume
};
FreeDelivery freeDelivery(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs);
// The same delivery as pumpFlowMlPerS, from the drive's free delivery.
double pumpFlowMlPerS(const PumpParams& p, const FreeDelivery& free, double risePu);

// Volume of one stroke for a pulse, as a fraction of a full stroke.
double strokeFraction(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs);

}  // namespace sim
