#include "bus.h"

#include <string.h>

namespace {

// CMSDK APB UART.
struct Uart {
  volatile uint32_t data;
  volatile uint32_t state;      // bit 0 TX full, bit 1 RX full
  volatile uint32_t ctrl;       // bit 0 TX enable, bit 1 RX enable, bit 3 RX interrupt enable
  volatile uint32_t intStatus;  // write 1 to clear; bit 1 RX
  volatile uint32_t bauddiv;
};
Uart& uart0() {
  return *reinterpret_cast<Uart*>(0x40004000u);
}
Uart& uart1() {
  return *reinterpret_cast<Uart*>(0x40005000u);
}
volatile uint32_t* const kNvicIser0 = reinterpret_cast<volatile uint32_t*>(0xE000E100u);
const uint32_t kUart1RxIrq = 2;

qbus::Mailbox& toTarget() {
  return *reinterpret_cast<qbus::Mailbox*>(qbus::kPsramBase + qbus::kToTargetOffset);
}
qbus::Mailbox& toTwin() {
  return *reinterpret_cast<qbus::Mailbox*>(qbus::kPsramBase + qbus::kToTwinOffset);
}

uint32_t seen = 0;  // the seq of the twin's last message (the twin starts each run at 0)
uint32_t sendSeq = 0;
uint32_t twinMillis = 0;
uint32_t twinAckEpoch = 0;
uint32_t sleepCount = 0;
uint32_t generation = 0;
void (*nestedHandler)(qbus::Reader& in) = nullptr;

// The outgoing batch: records (u32 op, u32 length, payload), the posted ones first, the one that
// waits for an answer last.
uint32_t batchLength = 0;
uint32_t recordStart = 0;
uint32_t recordOp = 0;
bool recordOpen = false;
qbus::Writer writer(nullptr, 0);

void finishRecord() {
  if (!recordOpen) return;
  uint8_t* at = toTwin().data + recordStart;
  const uint32_t length = writer.overflowed() ? 0 : writer.length();
  memcpy(at, &recordOp, 4);
  memcpy(at + 4, &length, 4);
  batchLength = recordStart + 8 + length;
  recordOpen = false;
}

qbus::Writer& startRecord(uint32_t op) {
  finishRecord();
  recordStart = batchLength;
  recordOp = op;
  recordOpen = true;
  writer = qbus::Writer(toTwin().data + recordStart + 8, qbus::kMaxPayload - recordStart - 8);
  return writer;
}

void ring(uint32_t op) {
  finishRecord();
  volatile qbus::Mailbox& m = toTwin();
  m.magic = qbus::kMagic;
  m.op = op;
  m.length = batchLength;
  batchLength = 0;
  // The message is complete before its seq says so.
  __asm volatile("dmb" ::: "memory");
  m.seq = ++sendSeq;
  __asm volatile("dsb" ::: "memory");
  if (!m.asleep) return;
  while (uart1().state & 1u) {
  }
  uart1().data = 'R';
}

// A twin that answers at once is seen on the mailbox by watching it for this many turns (some
// hundred microseconds of emulated time): cheaper than the doorbell's interrupt.
#ifndef QBUS_WATCH_TURNS
#define QBUS_WATCH_TURNS 20000
#endif
const uint32_t kWatchTurns = QBUS_WATCH_TURNS;

// Waits for the twin's next message: watches its seq, then sleeps until the doorbell; the
// interrupt cannot slip between the test and the sleep.
const qbus::Mailbox& waitRing() {
  volatile qbus::Mailbox& in = toTarget();
  bool arrived = false;
  for (uint32_t i = 0; i < kWatchTurns && !arrived; ++i) arrived = in.seq != seen;
  if (!arrived) {
    ++sleepCount;
    in.asleep = 1;
    __asm volatile("dsb" ::: "memory");
    (void)uart1().state;
    for (;;) {
      __asm volatile("cpsid i" ::: "memory");
      if (in.seq != seen) {
        __asm volatile("cpsie i" ::: "memory");
        break;
      }
      __asm volatile("wfi" ::: "memory");
      __asm volatile("cpsie i" ::: "memory");
    }
    in.asleep = 0;
  }
  seen = in.seq;
  __asm volatile("dsb" ::: "memory");
  const qbus::Mailbox& m = toTarget();
  if (m.millis != twinMillis) ++generation;
  twinMillis = m.millis;
  twinAckEpoch = m.ackEpoch;
  return m;
}

}  // namespace

namespace tbus {

void init() {
  // The twin's clock at power-up, for what static constructors read.
  twinMillis = toTarget().millis;
  uart0().bauddiv = 16;
  uart0().ctrl = 1u;
  uart1().bauddiv = 16;
  uart1().ctrl = 1u | 2u | 8u;
  *kNvicIser0 = 1u << kUart1RxIrq;
}

void onDoorbell() {
  // Cleared before the register is read: a byte that lands meanwhile raises it again.
  uart1().intStatus = 2u;
  while (uart1().state & 2u) (void)uart1().data;
}

qbus::Writer& request(uint32_t op) {
  return startRecord(op);
}

qbus::Writer& post(uint32_t op) {
  // A full batch goes out first, with a request that only waits for its answer.
  if (batchLength > qbus::kMaxPayload / 2) {
    startRecord(qbus::OpFlush);
    call();
  }
  return startRecord(op);
}

qbus::Reader call() {
  ring(recordOp);
  for (;;) {
    const qbus::Mailbox& m = waitRing();
    const uint32_t length = m.length < qbus::kMaxPayload ? m.length : qbus::kMaxPayload;
    // The twin may read an accessor while it serves this request (its clock moved and the
    // trend took a sample): answered at once, then the wait goes on.
    if (m.op == qbus::CmdAccessor && nestedHandler) {
      qbus::Reader in(m.data, length);
      nestedHandler(in);
      continue;
    }
    return qbus::Reader(m.data, length);
  }
}

void onNestedAccessor(void (*handler)(qbus::Reader& in)) {
  nestedHandler = handler;
}

qbus::Reader nextCommand(uint32_t* command) {
  const qbus::Mailbox& m = waitRing();
  ++generation;
  *command = m.op;
  return qbus::Reader(m.data, m.length < qbus::kMaxPayload ? m.length : qbus::kMaxPayload);
}

qbus::Writer& done() {
  return request(qbus::OpDone);
}

void sendDone() {
  ring(qbus::OpDone);
}

uint32_t stateGeneration() {
  return generation;
}

void invalidate() {
  ++generation;
}

uint32_t millisNow() {
  return twinMillis;
}

uint32_t sleeps() {
  return sleepCount;
}

uint32_t ackEpoch() {
  return twinAckEpoch;
}

void debugWrite(const char* text, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    while (uart0().state & 1u) {
    }
    uart0().data = static_cast<uint8_t>(text[i]);
  }
}

void debugText(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  debugWrite(text, n);
}

void halt(const char* why) {
  debugText("[target] halted: ");
  debugText(why);
  debugText("\n");
  batchLength = 0;
  recordOpen = false;
  request(qbus::OpHalt).text(why);
  ring(qbus::OpHalt);
  for (;;) __asm volatile("wfi");
}

}  // namespace tbus
