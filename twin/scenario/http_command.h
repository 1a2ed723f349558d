// A command sent through the controller's HTTP endpoint as a client on loopback would: a POST
// of the command to /json, its reply read as it comes and logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twin {

// The request an http event sends for `command`: a POST of it to /json.
std::string httpCommandRequest(const std::string& command);

class HttpCommands {
 public:
  HttpCommands() = default;
  ~HttpCommands();
  HttpCommands(const HttpCommands&) = delete;
  HttpCommands& operator=(const HttpCommands&) = delete;

  // Connects to 127.0.0.1:port and sends the request; returns once the controller's side holds
  // every byte, so the next scan cycle takes the connection. False with the system's reason.
  bool send(int port, const std::string& command, const std::string& label, std::string* error);
  // The same with a request's bytes as they are; with `close` the client then ends its side.
  bool sendRequest(int port, const std::string& request, bool close, const std::string& label,
                   std::string* error);
  // Reads what the replies have brought; logs each reply once its connection closes.
  void poll();

 private:
  struct Exchange {
    int fd = -1;
    std::string label;
    std::string reply;
  };
  std::vector<Exchange> open_;
};

}  // namespace twin
