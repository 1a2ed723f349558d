#include "sim/plant/pump.h"

#include <algorithm>

namespace sim {

double strokeFraction(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs) {
  if (periodUs == 0 || pulseUs == 0 || pulseUs >= periodUs) return 0.0;
  const double span = std::max(1.0, p.fullPulseUs - p.minPulseUs);
  double f = std::clamp((pulseUs - p.minPulseUs) / span, 0.0, 1.0);
  // A piston that has no time to return makes a shorter stroke.
  const double off = static_cast<double>(periodUs - pulseUs);
  if (p.minOffUs > 0.0 && off < p.minOffUs) f *= off / p.minOffUs;
  return f;
}

FreeDelivery freeDelivery(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs) {
  FreeDelivery d;
  const double f = strokeFraction(p, periodUs, pulseUs);
  if (f <= 0.0) return d;
  const double strokesPerS = 1e6 / periodUs;
  d.strokes = true;
  d.mlPerS = strokesPerS * f * p.strokeMl;
  return d;
}

double pumpFlowMlPerS(const PumpParams& p, const FreeDelivery& free, double risePu) {
  if (!free.strokes) return 0.0;
  // Linear pump curve: full delivery at no rise, none at the stall pressure; a pressure that
  // helps the pump along at most doubles it.
  const double load = p.stallPu > 0.0 ? std::clamp(1.0 - risePu / p.stallPu, 0.0, 2.0) : 1.0;
  return free.mlPerS * load;
}

double pumpFlowMlPerS(const PumpParams& p, uint32_t periodUs, uint32_t pulseUs, double risePu) {
  return pumpFlowMlPerS(p, freeDelivery(p, periodUs, pulseUs), risePu);
}

}  // namespace sim
