// The scripted controller endpoint and clock hold of the recorder's tests.
#include "fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

#include "commission/lib/protocol_keys.h"

namespace recordtest {
namespace {

// The port field stays 0, so the kernel picks a free port and getsockname reads it back into
// *port. The caller owns the returned descriptor.
int listenLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 64);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Also true on hang-up or error, since poll counts those too; the caller's next read then reports
// the end.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// One HTTP request's body (Content-Length), or "" when the client gave up first.
std::string readBody(int fd) {
  std::string in;
  char buf[4096];
  // Each pass counts as 10 ms whether or not data came, so there are at most 200 passes.
  for (int waited = 0; waited < 2000; waited += 10) {
    const size_t head = in.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t cl = in.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". Without that header n is 0 and the body is empty.
      const size_t n =
          cl == std::string::npos ? 0 : std::strtoul(in.c_str() + cl + 16, nullptr, 10);
      // With the blank line at 60 and a length of 8, this waits for 72 bytes.
      if (in.size() >= head + 4 + n) return in.substr(head + 4, n);
    }
    if (!readable(fd, 10)) continue;
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) return "";
    in.append(buf, static_cast<size_t>(r));
  }
  return "";
}

}  // namespace

FakeController::FakeController() {
  listen_ = listenLoopback(&port_);
  thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the descriptors are closed, because serve() uses listen_ and held_
// without the lock.
FakeController::~FakeController() {
  stop_ = true;
  thread_.join();
  if (listen_ >= 0) close(listen_);
  for (int fd : held_) close(fd);
}

std::vector<std::string> FakeController::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string FakeController::answer(const std::string& body) {
  const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  // With exceptions off, malformed JSON parses to a discarded value, which is no object, and so
  // gets the plain OK answer.
  if (j.is_object() && j.contains("Station1_MODE") && j["Station1_MODE"].is_string()) {
    mode1_ = j["Station1_MODE"].get<std::string>();
  }
  if (!j.is_object() || !j.contains("GET")) return "{\"OK\":1}";
  const std::string sel = j["GET"].get<std::string>();
  if (sel == "OVERHEAT") return "{\"OVERHEAT\":0}";
  nlohmann::ordered_json r = nlohmann::ordered_json::object();
  if (sel == "OP_SETTINGS") {
    ++reports_;
    // With stopAfterReports at 2, two reports show the mode last set and the third onwards shows
    // STOP, even if a client sets another mode in between. A negative value turns this off.
    if (stopAfterReports >= 0 && reports_ > stopAfterReports) mode1_ = "STOP";
  }
  // Zeros go in first; the assignments below overwrite values but leave existing keys in their
  // place in the report.
  for (const std::string& k : commission::groupKeys(sel)) r[k] = 0;
  if (sel == "OP_SETTINGS") {
    for (int n = 1; n <= 4; ++n) r["Station" + std::to_string(n) + "_MODE"] = "STOP";
    r["Station1_MODE"] = mode1_;
  }
  if (sel == "SYS_SETTINGS") {
    r["SoftwareRev"] = "fake 1";
    r["SystemID"] = "bench, \"7\"";
  }
  return r.dump();
}

void FakeController::serve() {
  int served = 0;
  while (!stop_) {
    if (listen_ < 0 || !readable(listen_, 20)) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const std::string body = readBody(fd);
    {
      // Recorded before the answer goes out, so a client that has its reply finds its request in
      // received().
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(body);
    }
    ++served;
    // With answerFirst at 3, the fourth connection onwards stays open and silent until the
    // destructor closes it.
    if (answerFirst >= 0 && served > answerFirst) {
      held_.push_back(fd);  // accepted, never answered
    } else {
      const std::string reply = answer(body);
      const std::string out =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
      // MSG_NOSIGNAL turns a client that has already gone into an error return; SIGPIPE would end
      // the test process.
      send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      close(fd);
    }
    // Checked after serving, so with refuseAfter at 2 the second request is still handled and
    // later connections are refused. Held connections count too.
    if (refuseAfter >= 0 && served >= refuseAfter && listen_ >= 0) {
      close(listen_);
      listen_ = -1;
    }
  }
}

FakeHold::FakeHold(int lines) {
  listen_ = listenLoopback(&port_);
  thread_ = std::thread([this, lines] { serve(lines); });
}

FakeHold::~FakeHold() {
  stop_ = true;
  thread_.join();
  if (listen_ >= 0) close(listen_);
}

// Serves a single connection: the listener closes once it is accepted, and the connection closes
// after the given number of answers.
void FakeHold::serve(int lines) {
  while (!stop_ && !readable(listen_, 20)) {
  }
  if (stop_) return;
  const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  close(listen_);
  listen_ = -1;
  unsigned long long now = 5000;  // where the clock stands when the driver comes
  std::string in;
  int answered = 0;
  char buf[256];
  while (!stop_ && answered < lines) {
    const size_t nl = in.find('\n');
    if (nl != std::string::npos) {
      const unsigned long long t = std::strtoull(in.substr(0, nl).c_str(), nullptr, 10);
      in.erase(0, nl + 1);
      // The clock never goes back: from 5000, a request for 4000 answers 5000 and one for 7000
      // answers 7000.
      if (t > now) now = t;
      const std::string out = std::to_string(now) + "\n";
      send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      ++answered;
      continue;
    }
    if (!readable(fd, 20)) continue;
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    in.append(buf, static_cast<size_t>(r));
  }
  close(fd);
}

// Holding the slave end open here keeps the master readable while no client has the device open.
FakeSerial::FakeSerial() {
  char name[128] = {0};
  openpty(&master_, &slave_, name, nullptr, nullptr);
  device_ = name;
  thread_ = std::thread([this] { serve(); });
}

FakeSerial::~FakeSerial() {
  stop_ = true;
  thread_.join();
  close(master_);
  close(slave_);
}

std::vector<std::string> FakeSerial::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeSerial::serve() {
  std::string in;
  int reports = 0;
  // A write may take only part of the bytes, so this repeats until all are out or one fails.
  auto put = [this](const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  };
  while (!stop_) {
    const size_t nl = in.find('\n');
    if (nl == std::string::npos) {
      if (!readable(master_, 20)) continue;
      char buf[1024];
      const ssize_t r = read(master_, buf, sizeof buf);
      if (r > 0) in.append(buf, static_cast<size_t>(r));
      continue;
    }
    std::string line = in.substr(0, nl);
    in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(line);
    }
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("GET")) continue;  // a settings line: no reply
    const std::string sel = j["GET"].get<std::string>();
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    if (sel == "OVERHEAT") {
      r["OVERHEAT"] = 0;
    } else {
      // Ones here, where FakeController reports zeros, tell the two sources apart.
      for (const std::string& k : commission::groupKeys(sel)) r[k] = 1;
      if (sel == "SYS_SETTINGS") r["OVERHEAT"] = 0;
    }
    if (sel == "OP_SETTINGS") {
      for (int n = 1; n <= 4; ++n) r["Station" + std::to_string(n) + "_MODE"] = "STOP";
      ++reports;
      // Sent once, ahead of the reply to that report; resetting to -1 prevents a repeat.
      if (bannerAtReport >= 0 && reports >= bannerAtReport) {
        put("Analog 0 = 1\r\n[ETH] HTTP JSON mode on port 80, endpoint /json\r\n");
        bannerAtReport = -1;
      }
    }
    // What else the port carries: a console line and the reply to a command over HTTP.
    put("[Do_JSON] Invalid pump station: 7\r\n{\"Pressure1_STATE\":3}\n");
    // The reply goes out in two halves with a pause, so a reader has to join pieces up to the
    // newline: {"OVERHEAT":0} is cut after {"OVERH.
    const std::string text = r.dump() + "\n";
    put(text.substr(0, text.size() / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    put(text.substr(text.size() / 2));
  }
}

}  // namespace recordtest
