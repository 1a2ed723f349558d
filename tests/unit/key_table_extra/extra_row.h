// A throw-away setting, added the way any setting is: its global (defined by the test) and one
// row of the key table.
#pragma once

extern double Spare_SETPOINT;

#define QELO_EXTRA_KEY_ROWS                    \
  systemKey("Spare_SETPOINT", &Spare_SETPOINT) \
      .withUnit("bar")                         \
      .range(0, 50)                            \
      .persisted()                             \
      .in(SYS)                                 \
      .applied(36),
