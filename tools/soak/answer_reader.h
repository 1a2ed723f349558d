// The soak driver's HTTP answers, each read on a thread of its own as soon as it comes, so the
// connection is closed at once (the controller keeps a closing connection in its scans until
// the client lets go) while the driver goes on with the clock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hostnet/loopback_http.h"

namespace soak {

// Connects to 127.0.0.1:port and writes the whole request (a POST of JSON); the connection, or -1
// with *error. Waits while the local ports are all in TIME_WAIT.
int sendRequest(int port, const std::string& method, const std::string& path,
                const std::string& body, std::string* error);

class AnswerReader {
 public:
  AnswerReader();
  ~AnswerReader();
  // Reads the answer on `fd` and closes it (one at a time: the last one must have been taken).
  void submit(int fd, double timeoutS);
  // Waits for that answer.
  hostnet::HttpReply take();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  double timeoutS_ = 0;
  bool ready_ = false, stopping_ = false;
  hostnet::HttpReply answer_;
  std::thread thread_;
};

}  // namespace soak
