// The twin's own control endpoint: an HTTP server (cpp-httplib) on a loopback port of its own
// (never the controller's). Its threads only carry requests; each request is handed to the
// runner's thread and answered there between scan cycles, so the virtual clock stays exact.
//   GET  /state          the plant's true state, the devices' faults, controller time, scan time
//   POST /action         one action as JSON (the same objects as scenario events)
//   POST /power-cycle    power-cycle the controller; optional body {"off":"2s"}
//   GET  /panel-config   the controller's HTTP address as this host serves it, for the panel
//   GET  /openapi.json   the controller's HTTP endpoint as OpenAPI 3.1; /api/ renders it
//                        (endpoint/api_files.h)
//   GET  /...            the operator panel's files, when a folder is set (endpoint/panel_files.h)
// One request per connection; answers are JSON, except the panel's files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "twin/endpoint/api_files.h"
#include "twin/scenario/actions.h"

namespace twin {

class ControlEndpoint {
 public:
  using StateFn = std::function<nlohmann::json()>;

  ControlEndpoint(ActionTarget& target, StateFn state);
  ~ControlEndpoint();
  ControlEndpoint(const ControlEndpoint&) = delete;
  ControlEndpoint& operator=(const ControlEndpoint&) = delete;

  // The panel's files under `dir` are served (GET, HEAD; only what twin/endpoint/panel_files.h
  // allows); call before open(). False with a message when `dir` is not a folder.
  bool serveFiles(const std::string& dir, std::string* error);
  // Where the API reference's files come from (default: this build's repository); call before
  // open().
  void serveApiFrom(const ApiFileDirs& dirs) { apiDirs_ = dirs; }
  // Listens on 127.0.0.1 (or `address`, which must be a loopback address) at `port`; port 0
  // takes a free one. False with a message when it cannot.
  bool open(int port, std::string* error, const std::string& address = "127.0.0.1");
  int port() const { return port_; }
  // Answers the requests that have arrived; never blocks. Call on the runner's thread.
  void poll();
  void close();

  // The answer to one complete request (status line, headers, body), for tests.
  std::string respond(const std::string& method, const std::string& path, const std::string& body);

  struct Reply {
    int status = 200;
    nlohmann::json body;
  };
  // What the endpoint answers to one request.
  Reply handle(const std::string& method, const std::string& path, const std::string& body);

 private:
  struct Server;  // the HTTP library's side, kept out of this header

  ActionTarget& target_;
  StateFn state_;
  std::string filesDir_;
  ApiFileDirs apiDirs_ = defaultApiFileDirs();
  std::unique_ptr<Server> server_;
  int port_ = 0;
};

}  // namespace twin
