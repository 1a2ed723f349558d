// Backends of the controller's USB serial port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace host {

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  virtual bool isOpen() = 0;  // a host holds the port open
  virtual int available() = 0;
  virtual int readByte() = 0;  // -1 when nothing is waiting
  virtual void writeBytes(const uint8_t* data, size_t size) = 0;
  virtual int pollFd() { return -1; }  // descriptor to wait on for input, or -1
  // A host holds the port open whatever the backend sees (a scenario's serial_open): output
  // goes on even after the backend's input has ended.
  virtual void holdOpen(bool held) { (void)held; }
};

void setSerialBackend(std::shared_ptr<SerialBackend> backend);
std::shared_ptr<SerialBackend> serialBackend();

// Standard input and output of the process; end of input closes the port.
std::shared_ptr<SerialBackend> makeStdioSerial();
// A pseudo-terminal a terminal program can open; open while a program holds it. Null, with
// the system's reason in *error, when none can be created.
std::shared_ptr<SerialBackend> makePtySerial(std::string* devicePath, std::string* error = nullptr);

// Guards the in-memory port. Replies are written a byte at a time, so the lock is taken once
// per byte: a flag is cheaper than a system mutex, and other threads only look at the port now
// and then.
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// In-memory port for tests.
class MemorySerial : public SerialBackend {
 public:
  bool isOpen() override { return open_; }
  int available() override;
  int readByte() override;
  void writeBytes(const uint8_t* data, size_t size) override;

  void setOpen(bool open) { open_ = open; }
  void inject(const std::string& bytes);
  std::string output() const;
  std::string takeOutput();

 private:
  mutable SpinLock mtx_;
  bool open_ = true;
  std::deque<uint8_t> in_;
  std::string out_;
};

}  // namespace host
