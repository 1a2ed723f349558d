// Mbed OS services the firmware uses (host stand-in): watchdog, RTOS mutex and thread,
// real-time clock setting. As on the controller, it brings in the Arduino core first.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include "Arduino.h"
#include "platform/FileHandle.h"

void set_time(time_t t);

namespace mbed {

class Watchdog {
 public:
  static Watchdog& get_instance();
  bool start(uint32_t timeout_ms);
  bool start() { return start(get_max_timeout()); }
  bool stop();
  void kick();
  bool is_running() const;
  uint32_t get_timeout() const;
  uint32_t get_max_timeout() const { return 32760; }

 private:
  Watchdog() {}
};

}  // namespace mbed

typedef enum { osPriorityNormal = 24 } osPriority_t;
typedef osPriority_t osPriority;
typedef int32_t osStatus;
#define osOK 0

namespace rtos {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  void lock();
  void unlock();
  bool trylock();

 private:
  Mutex(const Mutex&);
  Mutex& operator=(const Mutex&);
  void* impl_;
};

// Built by the firmware but never started on the host.
class Thread {
 public:
  Thread(osPriority priority = osPriorityNormal, uint32_t stack_size = 4096,
         unsigned char* stack_mem = nullptr, const char* name = nullptr)
      : priority_(priority), stackSize_(stack_size) {
    (void)stack_mem;
    (void)name;
  }
  virtual ~Thread() {}
  osStatus terminate() { return osOK; }
  osPriority get_priority() const { return priority_; }
  uint32_t stack_size() const { return stackSize_; }

 private:
  osPriority priority_;
  uint32_t stackSize_;
};

}  // namespace rtos
