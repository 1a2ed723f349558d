// Backends of the controller's USB serial port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace host {

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  virtual bool isOpen() = 0;  // a host holds the port open
  virtual int available() = 0;
  virtual int readByte() = 0;  // -1 when nothing is waiting
  virtual void writeBytes(const uint8_t* data, size_t size) = 0;
  virtual int pollFd() { return -1; }  // descriptor to wait on for input, or -1
};

void setSerialBackend(std::shared_ptr<SerialBackend> backend);
std::shared_ptr<SerialBackend> serialBackend();

// Standard input and output of the process; end of input closes the port.
std::shared_ptr<SerialBackend> makeStdioSerial();
// A pseudo-terminal a terminal program can open; open while a program holds it. Null, with
// the system's reason in *error, when none can be created.
std::shared_ptr<SerialBackend> makePtySerial(std::string* devicePath, std::string* error = nullptr);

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
  mutable std::mutex mtx_;
  bool open_ = true;
  std::deque<uint8_t> in_;
  std::string out_;
};

}  // namespace host
