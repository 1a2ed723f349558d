// The C library's system calls on the target: output to the debug console, a heap that ends
// where the stack begins, and every way of stopping reported to the twin.
#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>

#include "bus.h"
#include "target.h"

extern "C" {
extern uint8_t __heap_start, __stack_limit;
void* __dso_handle = nullptr;

namespace {
uint8_t* brk = &__heap_start;
uint32_t peak = 0;
}  // namespace

void* _sbrk(ptrdiff_t increment) {
  if (increment > &__stack_limit - brk || (increment < 0 && -increment > brk - &__heap_start)) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  uint8_t* old = brk;
  brk += increment;
  const uint32_t used = static_cast<uint32_t>(brk - &__heap_start);
  if (used > peak) peak = used;
  return old;
}

int _write(int fd, const char* buf, int size) {
  (void)fd;
  tbus::debugWrite(buf, static_cast<uint32_t>(size));
  return size;
}
int _read(int, char*, int) {
  return 0;
}
int _close(int) {
  return -1;
}
int _lseek(int, int, int) {
  return 0;
}
int _fstat(int, struct stat* st) {
  st->st_mode = S_IFCHR;
  return 0;
}
int _isatty(int) {
  return 1;
}
int _getpid(void) {
  return 1;
}
int _kill(int, int) {
  errno = EINVAL;
  return -1;
}
void _exit(int) {
  tbus::halt("exit");
}
void abort(void) {
  tbus::halt("abort");
}
void __assert_func(const char* file, int line, const char* func, const char* expr) {
  (void)line;
  (void)func;
  tbus::debugText(file);
  tbus::debugText(": ");
  tbus::debugText(expr);
  tbus::debugText("\n");
  tbus::halt("assertion failed");
}
void _init(void) {}
void _fini(void) {}
}

namespace target {
uint32_t heapPeak() {
  return peak;
}
}  // namespace target
