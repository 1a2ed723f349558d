// Start-up of the controller image on the emulated Cortex-M7: vector table, reset handler (data,
// bss, painted stack, floating point unit, static constructors), faults, and the command loop
// that runs setup() and loop() when the twin says so.
#include <stdint.h>
#include <string.h>

#include "bus.h"
#include "target.h"

extern "C" {
extern uint32_t __data_load, __data_start, __data_end, __bss_start, __bss_end;
extern uint32_t __stack_top, __stack_limit, __heap_start;
void __libc_init_array(void);
void Reset_Handler(void);
void Fault_Handler(void);
void Default_Handler(void);
void Uart1Rx_Handler(void);
int main(void);
}

namespace {
const uint32_t kStackPaint = 0xC0FFEE55u;
}

extern "C" __attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    reinterpret_cast<void (*)(void)>(&__stack_top),
    Reset_Handler,
    Fault_Handler,  // NMI
    Fault_Handler,  // HardFault
    Fault_Handler,  // MemManage
    Fault_Handler,  // BusFault
    Fault_Handler,  // UsageFault
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    Default_Handler,  // SVCall
    Default_Handler,  // DebugMonitor
    nullptr,
    Default_Handler,  // PendSV
    Default_Handler,  // SysTick
    Default_Handler,  // 0 UART0 RX
    Default_Handler,  // 1 UART0 TX
    Uart1Rx_Handler,  // 2 UART1 RX
    Default_Handler,  // 3 UART1 TX
};

extern "C" void Reset_Handler(void) {
  uint32_t* src = &__data_load;
  for (uint32_t* p = &__data_start; p < &__data_end;) *p++ = *src++;
  for (uint32_t* p = &__bss_start; p < &__bss_end;) *p++ = 0;
  // Paint the stack below the current frame, for its high-water mark.
  uint32_t* sp;
  __asm volatile("mov %0, sp" : "=r"(sp));
  for (uint32_t* p = &__stack_limit; p < sp - 16;) *p++ = kStackPaint;
  // Full access to the floating point unit (CP10, CP11).
  volatile uint32_t* cpacr = reinterpret_cast<volatile uint32_t*>(0xE000ED88u);
  *cpacr |= 0xFu << 20;
  __asm volatile("dsb\n isb" ::: "memory");
  tbus::init();
  __libc_init_array();
  main();
  tbus::halt("main returned");
}

extern "C" void Fault_Handler(void) {
  uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  static const char kNames[][12] = {"0",         "1",        "NMI",       "HardFault",
                                    "MemManage", "BusFault", "UsageFault"};
  tbus::halt(ipsr < 7 ? kNames[ipsr] : "fault");
}

extern "C" void Default_Handler(void) {
  tbus::halt("unexpected interrupt");
}

extern "C" void Uart1Rx_Handler(void) {
  tbus::onDoorbell();
}

namespace target {

uint32_t stackSize() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&__stack_top) -
                               reinterpret_cast<uintptr_t>(&__stack_limit));
}

uint32_t stackUsed() {
  const uint32_t* p = &__stack_limit;
  while (p < &__stack_top && *p == kStackPaint) ++p;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&__stack_top) -
                               reinterpret_cast<uintptr_t>(p));
}

}  // namespace target
