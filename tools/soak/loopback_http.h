// Minimal HTTP/1.1 client on loopback for the soak driver: one request per connection, as the
// controller serves them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace soak {

struct HttpAnswer {
  int status = 0;  // 0: no answer (see error)
  std::string body;
  std::string error;
};

// Connects to 127.0.0.1:port and writes the whole request; the connection, or -1 with *error.
int sendRequest(int port, const std::string& method, const std::string& path,
                const std::string& body, std::string* error);
// Reads the answer until the server closes, waiting at most timeoutS; closes fd.
HttpAnswer readAnswer(int fd, double timeoutS);
// Reads each answer on a thread of its own as soon as it comes, so the connection is closed at
// once (the controller keeps a closing connection in its scans until the client lets go).
class AnswerReader {
 public:
  AnswerReader();
  ~AnswerReader();
  // Reads the answer on `fd` (one at a time: the last one must have been taken).
  void submit(int fd, double timeoutS);
  // Waits for that answer.
  HttpAnswer take();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  double timeoutS_ = 0;
  bool ready_ = false, stopping_ = false;
  HttpAnswer answer_;
  std::thread thread_;
};

// Both in one.
HttpAnswer exchange(int port, const std::string& method, const std::string& path,
                    const std::string& body, double timeoutS);

}  // namespace soak
