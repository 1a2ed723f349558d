// Mbed OS services the firmware uses (host stand-in): console file handle, watchdog,
// RTOS mutex and thread, real-time clock setting.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

void set_time(time_t t);

namespace mbed {

class FileHandle {
 public:
  virtual ~FileHandle() {}
  virtual ssize_t read(void* buffer, size_t size) = 0;
  virtual ssize_t write(const void* buffer, size_t size) = 0;
};

// Console hooks, provided by the firmware: they name the file handle behind stdout/stderr.
FileHandle* mbed_override_console(int fd);
FileHandle* mbed_target_override_console(int fd);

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

typedef enum { osPriorityNormal = 24 } osPriority;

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

// Built by the firmware but never started; start() only records the request.
class Thread {
 public:
  explicit Thread(osPriority priority = osPriorityNormal, uint32_t stack_size = 4096,
                  unsigned char* stack_mem = nullptr, const char* name = nullptr)
      : priority_(priority), stackSize_(stack_size), started_(false) {
    (void)stack_mem;
    (void)name;
  }
  ~Thread() {}
  int start(void (*task)(void*), void* arg) {
    (void)task;
    (void)arg;
    started_ = true;
    return 0;
  }
  int terminate() {
    started_ = false;
    return 0;
  }
  bool started() const { return started_; }
  // As the real thread reports them: what the firmware asked for.
  osPriority get_priority() const { return priority_; }
  uint32_t stack_size() const { return stackSize_; }

 private:
  osPriority priority_;
  uint32_t stackSize_;
  bool started_;
};

}  // namespace rtos
