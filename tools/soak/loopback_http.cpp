// Loopback HTTP requests with plain sockets: the soak sends millions, so each costs little.
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace soak {

// Carries one HTTP request per TCP connection: sendRequest() connects and writes, and readAnswer()
// collects bytes until the peer closes, then splits off status and body. exchange() does both on
// the caller's thread, while AnswerReader has a worker thread do the reading and hands the result
// over through take(). The descriptor's ownership moves along with it, and readAnswer() closes it
// whether or not the read succeeds.
int sendRequest(int port, const std::string& method, const std::string& path,
                const std::string& body, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = -1;
  // Hundreds of connections a second leave their ports in TIME_WAIT for a minute; when the
  // local ports run out, one comes free again soon.
  for (int tries = 0;; ++tries) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    // Saved first because close() may overwrite errno.
    const int why = errno;
    close(fd);
    // Only a shortage of local ports is retried: 6000 sleeps of 10 ms allow about 60 seconds
    // before giving up.
    if (why != EADDRNOTAVAIL || tries == 6000) {
      *error = "connect to port " + std::to_string(port) + ": " + std::strerror(why);
      return -1;
    }
    usleep(10000);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string req = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t done = 0;
  while (done < req.size()) {
    // send() may take only part of the request, hence the loop, and MSG_NOSIGNAL turns a closed
    // peer into an error instead of a SIGPIPE.
    const ssize_t n = send(fd, req.data() + done, req.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("send: ") + std::strerror(errno);
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

HttpAnswer readAnswer(int fd, double timeoutS) {
  HttpAnswer a;
  std::string all;
  char buf[16384];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    const int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      a.error = "no answer within " + std::to_string(timeoutS) + " s";
      break;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      a.error = std::string("recv: ") + std::strerror(errno);
      break;
    }
    // The peer's close marks the end of the answer, which is why the request asks for "Connection:
    // close".
    if (n == 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!a.error.empty()) return a;
  const size_t head = all.find("\r\n\r\n");
  if (all.compare(0, 9, "HTTP/1.1 ") != 0 || head == std::string::npos) {
    a.error = "not an HTTP answer: " + all.substr(0, 120);
    return a;
  }
  // The prefix checked above is nine characters long and atoi stops at the first non-digit, so
  // "HTTP/1.1 200 OK" gives 200.
  a.status = std::atoi(all.c_str() + 9);
  a.body = all.substr(head + 4);
  return a;
}

AnswerReader::AnswerReader() {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return fd_ >= 0 || stopping_; });
      if (stopping_) return;
      const int fd = fd_;
      // Released during the network read so that submit(), take() and the destructor can get the
      // mutex meanwhile.
      lock.unlock();
      HttpAnswer a = readAnswer(fd, timeoutS_);
      lock.lock();
      answer_ = std::move(a);
      // Reset together with storing the answer, or the next wait would pass at once and read a
      // closed descriptor.
      fd_ = -1;
      ready_ = true;
      changed_.notify_all();
    }
  });
}

// The worker checks stopping_ only between reads, so the join waits for a read in progress to
// finish or time out.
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

HttpAnswer AnswerReader::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
  // Cleared so that another take() blocks until the next submitted answer is in.
  ready_ = false;
  return std::move(answer_);
}

HttpAnswer exchange(int port, const std::string& method, const std::string& path,
                    const std::string& body, double timeoutS) {
  HttpAnswer a;
  const int fd = sendRequest(port, method, path, body, &a.error);
  return fd < 0 ? a : readAnswer(fd, timeoutS);
}

}  // namespace soak
