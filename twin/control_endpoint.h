// The twin's own control endpoint: a small HTTP server on a loopback port of its own (never the
// controller's), served between scan cycles on the runner's thread.
//   GET  /state          the plant's true state, the devices' faults, controller time, scan time
//   POST /action         one action as JSON (the same objects as scenario events)
//   POST /power-cycle    power-cycle the controller; optional body {"off":"2s"}
//   GET  /, /panel-config and the page's files: the operator panel (twin/panel_files.h)
// One request per connection; answers are JSON, except the panel's files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "twin/actions.h"

namespace twin {

class ControlEndpoint {
 public:
  using StateFn = std::function<nlohmann::json()>;

  ControlEndpoint(ActionTarget& target, StateFn state)
      : target_(target), state_(std::move(state)) {}
  ~ControlEndpoint();
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  // Listens on 127.0.0.1 (or `address`, which must be a loopback address) at `port`; port 0
  // takes a free one. False with a message when it cannot.
  bool open(int port, std::string* error, const std::string& address = "127.0.0.1");
  int port() const { return port_; }
  // Accepts, reads and answers whatever is ready; never blocks.
  void poll();
  void close();

  // The answer to one complete request (status line, headers, body), for tests.
  std::string respond(const std::string& method, const std::string& path, const std::string& body);

 private:
  struct Client {
    int fd = -1;
    std::string in;
    uint64_t openedMs = 0;  // wall clock
    bool eof = false;
  };
  bool serve(Client& c);  // true when the client is done

  ActionTarget& target_;
  StateFn state_;
  int listenFd_ = -1;
  int port_ = 0;
  std::vector<Client> clients_;
};

}  // namespace twin
