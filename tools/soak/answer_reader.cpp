// Loopback requests through the shared client; the answers read on the reader's thread.
#include "answer_reader.h"

#include <unistd.h>

namespace soak {
namespace {

// Hundreds of connections a second leave their ports in TIME_WAIT for a minute; when the local
// ports run out, one comes free again soon.
const int kBusyPortsMs = 60000;

}  // namespace

int sendRequest(int port, const std::string& method, const std::string& path,
                const std::string& body, std::string* error) {
  const int fd = hostnet::connectLoopback(port, error, kBusyPortsMs);
  if (fd < 0) return -1;
  if (!hostnet::sendAll(fd, hostnet::httpRequestBytes(method, path, body), error)) {
    close(fd);
    return -1;
  }
  return fd;
}

AnswerReader::AnswerReader() {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return fd_ >= 0 || stopping_; });
      if (stopping_) return;
      const int fd = fd_;
      hostnet::HttpReadOptions options;
      options.timeoutMs = static_cast<int>(timeoutS_ * 1000);
      lock.unlock();
      hostnet::HttpReply a = hostnet::readHttpReply(fd, options);
      close(fd);
      lock.lock();
      answer_ = std::move(a);
      fd_ = -1;
      ready_ = true;
      changed_.notify_all();
    }
  });
}

AnswerReader::~AnswerReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void AnswerReader::submit(int fd, double timeoutS) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  timeoutS_ = timeoutS;
  ready_ = false;
  changed_.notify_all();
}

hostnet::HttpReply AnswerReader::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
  ready_ = false;
  return std::move(answer_);
}

}  // namespace soak
