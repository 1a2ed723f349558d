// One print bar: the switches its lift axis makes along its travel. (The actuator's rod and its
// end-of-travel wiring to stepper driver 1 live with the simulated actuator.)
#pragma once

#include <cstdint>

#include "sim/plant/params.h"

namespace sim {

struct LiftSwitches {
  bool up = false;
  bool wipe = false;
  bool down = false;
  bool home = false;
  bool limit = false;
};

// Switch stuck fault: a switch that reads a fixed level whatever the axis does.
enum class SwitchStuck { None, Open, Closed };

// The level a switch reads with its fault: open reads false, closed true, none its own level.
inline bool applyStuck(SwitchStuck stuck, bool level) {
  return stuck == SwitchStuck::None ? level : stuck == SwitchStuck::Closed;
}

class PrintBar {
 public:
  explicit PrintBar(const PrintBarParams& params = PrintBarParams());

  // Lift axis position in steps (from its stepper driver's physical position).
  // The switch levels follow the position, so they are worked out only when it changes.
  void setLiftPosition(int32_t steps) {
    if (steps != lift_) moveLift(steps);
  }
  int32_t liftPosition() const { return lift_; }
  void setTrayPosition(int32_t steps) { tray_ = steps; }
  int32_t trayPosition() const { return tray_; }

  LiftSwitches switches() const {
    LiftSwitches s;
    s.up = applyStuck(stuckUp, levels_.up);
    s.wipe = applyStuck(stuckWipe, levels_.wipe);
    s.down = applyStuck(stuckDown, levels_.down);
    s.home = applyStuck(stuckHome, levels_.home);
    s.limit = applyStuck(stuckLimit, levels_.limit);
    return s;
  }

  // Faults, one per switch.
  SwitchStuck stuckUp = SwitchStuck::None;
  SwitchStuck stuckWipe = SwitchStuck::None;
  SwitchStuck stuckDown = SwitchStuck::None;
  SwitchStuck stuckHome = SwitchStuck::None;
  SwitchStuck stuckLimit = SwitchStuck::None;

  const PrintBarParams& params() const { return p_; }

 private:
  void moveLift(int32_t steps);

  PrintBarParams p_;
  int32_t lift_ = 0;
  int32_t tray_ = 0;
  LiftSwitches levels_;  // what each switch makes at lift_, before any stuck fault
};

}  // namespace sim
