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

volatile uint32_t rings = 0;
uint32_t seen = 0;
uint32_t sendSeq = 0;
uint32_t twinMillis = 0;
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
  qbus::Mailbox& m = toTwin();
  m.magic = qbus::kMagic;
  m.op = op;
  m.length = batchLength;
  batchLength = 0;
  m.seq = ++sendSeq;
  __asm volatile("dsb" ::: "memory");
  while (uart1().state & 1u) {
  }
  uart1().data = 'R';
}

// Sleeps until the twin rings; the interrupt cannot slip between the test and the sleep.
const qbus::Mailbox& waitRing() {
  for (;;) {
    __asm volatile("cpsid i" ::: "memory");
    if (rings != seen) {
      __asm volatile("cpsie i" ::: "memory");
      break;
    }
    __asm volatile("wfi" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
  }
  seen = rings;
  __asm volatile("dsb" ::: "memory");
  const qbus::Mailbox& m = toTarget();
  if (m.millis != twinMillis) ++generation;
  twinMillis = m.millis;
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
  while (uart1().state & 2u) {
    (void)uart1().data;
    rings = rings + 1;
  }
  uart1().intStatus = 2u;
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
