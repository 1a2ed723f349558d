// Mean delivery of a solenoid pump from the PWM it is driven with.
#pragma once

#include <cstdint>

#include "sim/plant/params.h"

namespace sim {

// Strokes per second times the volume of one stroke, in ml/s, with the pump working against
// a pressure rise `risePu` (outlet side minus inlet side; negative helps it along). A period
// of 0 or a pulse of 0 is a stopped pump.
double pumpFlowMlPerS(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs, double risePu);

// Volume of one stroke for a pulse, as a fraction of a full stroke.
double strokeFraction(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs);

}  // namespace sim
