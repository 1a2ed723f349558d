// The bus's typed operations for the build tests: compiled as the target layer is, this file
// builds as it is, and fails to build when the PROBE_ macros give an operation its arguments in
// another order (of two types, or of two that would be one plain type but are named) or of
// another type than its list, ask for a posted operation, give the twin's server a handler of
// another signature than the list's, or list an operation with two arguments (or two results) of
// one type.
#include "platform/target/bus.h"
#include "platform/target/bus_protocol.h"

namespace {

// A twin-side server of one operation: AnSetVoltage is (module, u8 channel, f32 volts, bool).
struct Server {
#if defined(PROBE_HANDLER)
  void on(qbus::op::AnSetVoltage, qbus::ModuleHandle, float, uint8_t, bool) {}
#else
  void on(qbus::op::AnSetVoltage, qbus::ModuleHandle, uint8_t, float, bool) {}
#endif
};

}  // namespace

#if defined(PROBE_REPEATED)
namespace qbus {
namespace probe {
QBUS_DECLARE(Twice, 999, Posted, Core, (int32_t, int32_t), "pin, mode", (), "")
}  // namespace probe
}  // namespace qbus
#elif defined(PROBE_REPEATED_RESULT)
namespace qbus {
namespace probe {
QBUS_DECLARE(TwiceOut, 998, Asked, Core, (), "", (uint8_t, uint8_t), "index, address")
}  // namespace probe
}  // namespace qbus
#endif

void probe() {
  uint8_t buf[64];
  qbus::Writer w(buf, sizeof buf);
  const qbus::ModuleHandle h{qbus::KindAnalog, true, 0, 0x0B, 4};
#if defined(PROBE_ORDER)
  qbus::putArguments<qbus::op::AnSetVoltage>(w, h, 2.5f, uint8_t{3}, true);
#elif defined(PROBE_TYPE)
  qbus::putArguments<qbus::op::AnSetVoltage>(w, h, 3, 2.5f, true);
#else
  qbus::putArguments<qbus::op::AnSetVoltage>(w, h, uint8_t{3}, 2.5f, true);
#endif
#if defined(PROBE_ASK_POSTED)
  tbus::ask<qbus::op::PinMode>(int32_t{1}, qbus::arg::Mode{2});
#elif defined(PROBE_ORDER_NAMED)
  tbus::post<qbus::op::PinMode>(qbus::arg::Mode{2}, int32_t{1});
#else
  tbus::post<qbus::op::PinMode>(int32_t{1}, qbus::arg::Mode{2});
#endif
  qbus::Reader r(buf, w.length());
  Server s;
  qbus::serveWith<qbus::op::AnSetVoltage>(s, r, w);
}
