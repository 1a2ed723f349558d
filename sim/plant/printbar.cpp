/*
 * Works out the five switch levels from one lift position whenever it changes, so that switches()
 * only has to lay the stuck faults over them.
 */
#include "sim/plant/printbar.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

PrintBar::PrintBar(const PrintBarParams& params) : p_(params) {
  // The setter skips an unchanged position, so the levels at the starting 0 must be made here.
  moveLift(lift_);
}

void PrintBar::moveLift(int32_t steps) {
  lift_ = steps;
  auto near = [this](int32_t at) {
    return std::llabs(static_cast<long long>(lift_) - at) <= p_.switchHalfWidth;
  };
  levels_.up = near(p_.liftUpPos);
  levels_.wipe = near(p_.liftWipePos);
  levels_.down = near(p_.liftDownPos);
  levels_.home = lift_ <= p_.liftHomePos;
  levels_.limit = lift_ >= p_.liftLimitPos;
}

}  // namespace sim
