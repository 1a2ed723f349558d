// The target's end of the lockstep bus (bus_protocol.h): requests to the twin, the commands it
// sends, the twin's clock, and the debug console on UART0.
#pragma once

#include <stdint.h>

#include "bus_protocol.h"

namespace tbus {

// Starts a request: the returned writer fills the outgoing mailbox.
qbus::Writer& request(uint32_t op);
// Rings the twin and waits for its answer; a reader over the answer's payload.
qbus::Reader call();
// What answers an accessor command that arrives while a request waits for its answer (it must
// end with sendDone and make no request).
void onNestedAccessor(void (*handler)(qbus::Reader& in));
// Starts an operation that has no result: it travels with the next request (in order, before it)
// and is carried out by the twin before that request, with no answer of its own.
qbus::Writer& post(uint32_t op);

// One operation of the list (bus_operations.h) with exactly its listed arguments: asked (waits for
// the twin's answer and returns its results) or posted (no result; it travels with the next
// request).
template <typename Op, typename... A>
typename Op::Result ask(const A&... a) {
  static_assert(Op::sent != qbus::Posted, "a posted operation has no answer to wait for");
  qbus::putArguments<Op>(request(Op::code), a...);
  qbus::Reader r = call();
  return qbus::getResult<Op>(r);
}
// The same, for arguments that may not fit in the outgoing mailbox: false, and nothing asked,
// when they do not.
template <typename Op, typename... A>
bool askIfFits(typename Op::Result* out, const A&... a) {
  static_assert(Op::sent != qbus::Posted, "a posted operation has no answer to wait for");
  qbus::Writer& w = request(Op::code);
  qbus::putArguments<Op>(w, a...);
  if (w.overflowed()) return false;
  qbus::Reader r = call();
  *out = qbus::getResult<Op>(r);
  return true;
}
template <typename Op, typename... A>
void post(const A&... a) {
  static_assert(Op::sent != qbus::Asked, "this operation's result is needed: ask for it");
  qbus::putArguments<Op>(post(Op::code), a...);
}

// Readings of the machine (a module's presence, the serial port's state) can change only when the
// twin's clock moves or between commands: this count changes then, and with invalidate().
uint32_t stateGeneration();
void invalidate();

// Waits for the twin's next command; a reader over its payload, the code in *command.
qbus::Reader nextCommand(uint32_t* command);
// Ends the current command (the writer holds its results).
qbus::Writer& done();
void sendDone();

// The twin's millis() as of its last message.
uint32_t millisNow();
// How often the target slept on the doorbell (the twin was slow to answer).
uint32_t sleeps();
// The I2C bus's acknowledge epoch as of the twin's last message.
uint32_t ackEpoch();

// Debug console (UART0): text as is.
void debugWrite(const char* text, uint32_t size);
void debugText(const char* text);

// Tells the twin the target stopped, then waits for the reset that follows.
[[noreturn]] void halt(const char* why);

// Doorbell interrupt (UART1 receive).
void onDoorbell();
void init();

}  // namespace tbus
