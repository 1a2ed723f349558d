// Mbed OS file handle: what the runtime library's standard streams are written through.
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace mbed {

class FileHandle {
 public:
  virtual ~FileHandle() {}
  virtual ssize_t read(void* buffer, size_t size) = 0;
  virtual ssize_t write(const void* buffer, size_t size) = 0;
};

// Console hooks, provided by the application: they name the file handle behind stdout/stderr.
FileHandle* mbed_override_console(int fd);
FileHandle* mbed_target_override_console(int fd);

}  // namespace mbed
