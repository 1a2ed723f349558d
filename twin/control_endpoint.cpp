/*
 * Answers small HTTP requests on a loopback port using only the thread that calls poll(). Each
 * poll() accepts the waiting connections, then passes every open client to serve(), which gathers
 * bytes in the client's own buffer across calls until the request is whole, has failed or has run
 * out of time. A whole request goes to respond(), which reads the plant through the state callback
 * or changes it through the action target. Since no other thread is started here, that shared
 * state needs no lock. open() must succeed before poll() does anything.
 */
#include "twin/control_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/platform.h"
#include "twin/panel_files.h"

namespace twin {
namespace {

// Caps all the bytes buffered for one client, head and body together.
const size_t kMaxRequest = 64 * 1024;
const uint64_t kClientTimeoutMs = 5000;

// A steady clock, so setting the host's time cannot shorten or stretch a client's timeout. Only
// differences between two readings mean anything.
uint64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string answer(int status, const nlohmann::json& body) {
  const char* reason = status == 200   ? "OK"
                       : status == 400 ? "Bad Request"
                       : status == 404 ? "Not Found"
                       : status == 405 ? "Method Not Allowed"
                       : status == 413 ? "Payload Too Large"
                                       : "Error";
  const std::string text = body.dump() + "\n";
  // Content-Length counts the newline added above: the body {"error":"x"} is 13 characters and is
  // announced as 14.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

nlohmann::json err(const std::string& msg) {
  return {{"error", msg}};
}

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

}  // namespace

ControlEndpoint::~ControlEndpoint() {
  close();
}

bool ControlEndpoint::open(int port, std::string* error, const std::string& address) {
  close();
  in_addr addr{};
  if (inet_pton(AF_INET, address.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    *error = "the control endpoint listens on a loopback address (127.x.x.x) only";
    return false;
  }
  if (port < 0 || port > 65535) {
    *error = "the control port must be from 0 to 65535";
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    *error = std::string("cannot open the control endpoint: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  // Lets a restarted twin bind its port again while old connections still linger in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(listenFd_, 8) != 0) {
    *error =
        "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close();
    return false;
  }
  // With port 0 the kernel chose the port, so the real number is read back for port().
  socklen_t len = sizeof sa;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  // The accept loop in poll() ends when accept4 fails for want of a connection; on a blocking
  // socket it would hang there.
  setNonBlocking(listenFd_);
  host::addWaitFd(listenFd_);
  return true;
}

void ControlEndpoint::close() {
  for (Client& c : clients_) {
    // Deregistered before closing, because the kernel may give the same number to the next
    // descriptor opened.
    host::removeWaitFd(c.fd);
    ::close(c.fd);
  }
  clients_.clear();
  if (listenFd_ >= 0) {
    host::removeWaitFd(listenFd_);
    ::close(listenFd_);
  }
  listenFd_ = -1;
}

void ControlEndpoint::poll() {
  if (listenFd_ < 0) return;
  while (true) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    clients_.push_back({fd, std::string(), wallMs()});
    host::addWaitFd(fd);
  }
  // The index moves on only when a client stays. Erasing client 1 of 0, 1, 2 moves client 2 into
  // slot 1, which is served next.
  for (size_t i = 0; i < clients_.size();) {
    if (serve(clients_[i])) {
      host::removeWaitFd(clients_[i].fd);
      ::close(clients_[i].fd);
      clients_.erase(clients_.begin() + i);
    } else {
      ++i;
    }
  }
}

// Returns false only while the request is incomplete and the client still has time. The buffer is
// parsed again from its start on each call, so no parsing state is kept.
bool ControlEndpoint::serve(Client& c) {
  char buf[4096];
  while (true) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.in.append(buf, static_cast<size_t>(n));
      // Checked after each read, so the buffer passes the limit by 4096 bytes at most.
      if (c.in.size() > kMaxRequest) break;
      continue;
    }
    if (n == 0) {  // the client closed its side: what has come is all there will be
      c.eof = true;
      break;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return true;
  }
  std::string reply;
  const size_t headEnd = c.in.find("\r\n\r\n");
  if (c.in.size() > kMaxRequest) {
    reply = answer(413, err("request too large"));
  } else if (headEnd == std::string::npos) {
    // Time runs from accept, not from the last byte, so a slow trickle does not extend it: at 4999
    // ms the client still waits, at 5000 ms it gets 400.
    if (!c.eof && wallMs() - c.openedMs < kClientTimeoutMs) return false;
    reply = answer(400, err("incomplete request"));
  } else {
    const std::string head = c.in.substr(0, headEnd);
    std::string method, path;
    {
      const size_t sp1 = head.find(' ');
      // For "GET /state HTTP/1.1" the spaces are at 3 and 10, giving the method GET and the
      // 6-character path /state.
      const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
      if (sp2 == std::string::npos) {
        reply = answer(400, err("malformed request line"));
      } else {
        method = head.substr(0, sp1);
        path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      }
    }
    if (reply.empty()) {
      size_t length = 0;
      std::string lower = head;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The leading line break ties the match to the start of a header line, so x-content-length
      // does not match. The 17 skipped below is the length of this search text.
      const size_t cl = lower.find("\r\ncontent-length:");
      if (cl != std::string::npos) length = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
      // Tested before the length enters the sum below, so a huge value cannot wrap it round.
      if (length > kMaxRequest) {
        reply = answer(413, err("request too large"));
      } else if (c.in.size() < headEnd + 4 + length) {
        if (!c.eof && wallMs() - c.openedMs < kClientTimeoutMs) return false;
        reply = answer(400, err("incomplete request body"));
      } else {
        reply = respond(method, path, c.in.substr(headEnd + 4, length));
      }
    }
  }
  // Small answers to a loopback client: one blocking send is enough.
  int flags = fcntl(c.fd, F_GETFL, 0);
  fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
  size_t sent = 0;
  while (sent < reply.size()) {
    // MSG_NOSIGNAL turns a client that has gone away into an error return; SIGPIPE would end the
    // process. A send may take only part of the reply, hence the loop.
    const ssize_t n = send(c.fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string ControlEndpoint::respond(const std::string& method, const std::string& path,
                                     const std::string& body) {
  const std::string route = path.substr(0, path.find('?'));
  if (route == "/state") {
    if (method != "GET") return answer(405, err("use GET /state"));
    return answer(200, state_());
  }
  if (route == "/action" || route == "/power-cycle") {
    if (method != "POST") return answer(405, err("use POST " + route));
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw. An empty
    // body counts as {}, so a power cycle needs no body.
    nlohmann::json j = nlohmann::json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
      return answer(400, err("the body must be a JSON object"));
    if (route == "/power-cycle") {
      if (j.contains("do") || j.contains("send")) {
        return answer(400, err("POST /power-cycle takes only \"off\""));
      }
      // Makes the body an ordinary action: {"off":"2s"} gains "do":"power_cycle" and takes the
      // same path as /action.
      j["do"] = "power_cycle";
    }
    Action a;
    std::string why;
    if (!parseAction(j, &a, &why)) return answer(400, err(why));
    if (!applyAction(a, target_, &why)) return answer(400, err(why));
    return answer(200, {{"ok", true}});
  }
  std::string page;
  // Tried last, so the routes above win over a panel file of the same name. The page is returned
  // as it stands, without answer().
  if (panelResponse(method, path, &page)) return page;
  return answer(404, err("no such resource: GET /state, POST /action, POST /power-cycle"));
}

}  // namespace twin
