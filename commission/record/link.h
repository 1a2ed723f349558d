// The recorder's link to a controller: its HTTP endpoint or its USB serial port. One command
// line out, and when the line asks for a report, the reply that answers it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace record {

// What a line waits for.
struct Want {
  enum class Kind {
    Nothing,  // a settings line: no reply on the serial port ({"OK":1} over HTTP)
    Any,      // a plan's line: whatever reply it gets over HTTP; none awaited on the serial port
    Report,   // a report: an object holding exactly `keys`
  };
  Kind kind = Kind::Nothing;
  std::vector<std::string> keys;
};

struct Exchange {
  bool ok = false;
  bool sent = false;  // every byte of the line went out (so a settings line may have been taken)
  std::string reply;  // the reply's JSON text ("" when none came or none was awaited)
  std::string error;  // why not, as the gap's event line says it
};

// Something the link saw beside the replies.
struct Notice {
  enum class Kind { Console, Restart, Other } kind = Kind::Console;
  std::string text;
};

class Link {
 public:
  virtual ~Link() = default;
  // "http://127.0.0.1:8080" or "serial:/dev/ttyACM0".
  virtual std::string name() const = 0;
  virtual Exchange send(const std::string& line, const Want& want, int timeoutMs) = 0;
  // What the link saw since the last call, in order.
  std::vector<Notice> takeNotices() {
    std::vector<Notice> n;
    n.swap(notices_);
    return n;
  }

 protected:
  void notice(Notice::Kind kind, const std::string& text) { notices_.push_back({kind, text}); }

 private:
  std::vector<Notice> notices_;
};

// Opens a link from --controller: "http://HOST[:PORT]" (port 80 by default; a path, if given,
// must be /json) or "serial:DEVICE". Null with *error for a form it does not know. Neither opens
// a connection yet: a controller that is not there yet is a gap, not a refusal.
std::unique_ptr<Link> openLink(const std::string& controller, std::string* error);

// A TCP connection to host:port within timeoutMs (close-on-exec, Nagle off); -1 with *error.
int connectTcp(const std::string& host, int port, int timeoutMs, std::string* error);

}  // namespace record
