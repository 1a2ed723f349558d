/*
 * Turns the lift axis position into five switch levels by comparing it with the configured
 * positions, then lets each switch's stuck fault override its level.
 */
#include "sim/plant/printbar.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

bool applyStuck(SwitchStuck stuck, bool level) {
  switch (stuck) {
    case SwitchStuck::Open:
      return false;
    case SwitchStuck::Closed:
      return true;
    case SwitchStuck::None:
      break;
  }
  return level;
}

PrintBar::PrintBar(const PrintBarParams& params) : p_(params) {}

LiftSwitches PrintBar::switches() const {
  auto near = [this](int32_t at) {
    // Subtracts in 64 bits so distant positions cannot overflow; both edges count, so a half width
    // of 10 around 500 closes from 490 to 510.
    return std::llabs(static_cast<long long>(lift_) - at) <= p_.switchHalfWidth;
  };
  LiftSwitches s;
  s.up = applyStuck(stuckUp, near(p_.liftUpPos));
  s.wipe = applyStuck(stuckWipe, near(p_.liftWipePos));
  s.down = applyStuck(stuckDown, near(p_.liftDownPos));
  s.home = applyStuck(stuckHome, lift_ <= p_.liftHomePos);
  s.limit = applyStuck(stuckLimit, lift_ >= p_.liftLimitPos);
  return s;
}

}  // namespace sim
