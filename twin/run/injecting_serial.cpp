// The controller's serial port with the twin's own injected lines beside the host's bytes.
#include "twin/run/injecting_serial.h"

namespace twin {

int InjectingSerial::available() {
  std::lock_guard<std::mutex> lock(mtx_);
  return inner_->available() + static_cast<int>(injected_.size());
}

int InjectingSerial::readByte() {
  // take() has released mtx_ before the tap runs, so a tap that calls inject() or available() does
  // not deadlock.
  const int b = take();
  if (b >= 0 && tap_) tap_(static_cast<uint8_t>(b));
  return b;
}

int InjectingSerial::take() {
  std::lock_guard<std::mutex> lock(mtx_);
  if (!midLine_ && inner_->available() > 0) return inner_->readByte();
  if (injected_.empty()) return inner_->readByte();
  const char c = injected_.front();
  injected_.pop_front();
  // With "go\n" queued, taking 'g' sets this and host bytes wait; taking '\n' clears it and they
  // go first again.
  midLine_ = c != '\n';
  return static_cast<unsigned char>(c);
}

void InjectingSerial::inject(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mtx_);
  injected_.insert(injected_.end(), bytes.begin(), bytes.end());
}

}  // namespace twin
