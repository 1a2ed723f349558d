// The twin's control endpoint: requests taken on the library's threads, answered between scans.
#include "twin/endpoint/control_endpoint.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/host/platform.h"
#include "twin/endpoint/http_front.h"
#include "twin/endpoint/api_files.h"
#include "twin/endpoint/panel_files.h"

namespace twin {
namespace {

// One limit, 65536 bytes, for both the library's body check and the front's request check.
const size_t kMaxRequest = 64 * 1024;
// A worker stays blocked in handOver until its request is answered, so at most four requests wait
// for the runner at once.
const int kWorkers = 4;

nlohmann::json err(const std::string& msg) {
  return {{"error", msg}};
}

const char* reasonPhrase(int status) {
  return status == 200   ? "OK"
         : status == 400 ? "Bad Request"
         : status == 404 ? "Not Found"
         : status == 405 ? "Method Not Allowed"
         : status == 413 ? "Payload Too Large"
         : status == 503 ? "Service Unavailable"
                         : "Error";
}

std::string bodyText(const nlohmann::json& body) {
  return body.dump() + "\n";
}

// A whole answer, status line to body.
std::string answerText(int status, const nlohmann::json& body) {
  // The text is built first so that Content-Length counts the newline bodyText adds.
  const std::string text = bodyText(body);
  return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

}  // namespace

// The library's server, and the requests its threads have handed to the runner's thread.
struct ControlEndpoint::Server {
  // Shared between the waiting library thread and the runner's thread, so the promise outlives
  // set_value() even if the waiter wakes and leaves first.
  struct Pending {
    std::string method, path, body;
    std::promise<Reply> reply;
  };

  httplib::Server http;
  HttpFront front;
  std::thread listener;
  std::mutex mutex;
  std::deque<std::shared_ptr<Pending>> queue;
  // Guarded by mutex together with queue. Once it is true no request can enter the queue.
  bool closing = false;
  int wakeFd = -1;  // readable while requests wait, so an idle runner wakes up

  // On a library thread: waits until the runner's thread has answered.
  Reply handOver(const httplib::Request& req) {
    auto p = std::make_shared<Pending>();
    p->method = req.method;
    p->path = req.path;
    p->body = req.body;
    std::future<Reply> answer = p->reply.get_future();
    {
      // The lock covers both the test and the push, so a request either sees closing or is in the
      // queue when close() empties it; none is left waiting. It is released before the wait below,
      // or take() could never get in.
      std::lock_guard<std::mutex> lock(mutex);
      if (closing) return Reply{503, err("the twin is stopping")};
      queue.push_back(p);
    }
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
      // The counter cannot overflow at this rate; the runner polls every scan anyway.
    }
    return answer.get();
  }

  std::deque<std::shared_ptr<Pending>> take() {
    // The counter is reset before the queue is taken. The other way round, a request queued in
    // between would lose its wake-up; this way the worst case is one wake-up that finds an empty
    // queue.
    uint64_t count = 0;
    if (read(wakeFd, &count, sizeof count) < 0) {
      // Nothing to read: no request since the last poll.
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::deque<std::shared_ptr<Pending>> all;
    // Swapping keeps the lock short: the requests are handled after it is released, and library
    // threads can queue new ones meanwhile.
    all.swap(queue);
    return all;
  }
};

ControlEndpoint::ControlEndpoint(ActionTarget& target, StateFn state)
    : target_(target), state_(std::move(state)) {}

ControlEndpoint::~ControlEndpoint() {
  close();
}

// Has to be called before open(), which copies the folder into the request handler. A later call
// changes only what respond() serves.
bool ControlEndpoint::serveFiles(const std::string& dir, std::string* error) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "no folder " + dir + " to serve files from";
    return false;
  }
  filesDir_ = dir;
  return true;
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
  // Held locally until everything works, so a failed open() leaves server_ empty and poll() and
  // close() do nothing.
  auto s = std::make_unique<Server>();
  httplib::Server& http = s->http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Plain SO_REUSEADDR: a port another process holds stays busy.
  http.set_socket_options([](int sock) {
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  });
  http.set_keep_alive_max_count(1);
  // An incomplete request is answered 400 after this much silence.
  http.set_read_timeout(2, 0);
  http.set_payload_max_length(kMaxRequest);
  // Stays valid when s moves into server_, because only the owning pointer moves, not the object.
  Server* raw = s.get();
  // The panel's files touch nothing of the machine: the library's threads serve them.
  const std::string files = filesDir_;
  // Copies, so the library's threads do not read the endpoint's own members.
  const ApiFileDirs api = apiDirs_;
  const auto forward = [raw, files, api](const httplib::Request& req, httplib::Response& res) {
    PanelFile f;
    std::string missing;
    if (apiFile(api, req.method, req.path, &f, &missing)) {
      res.set_header("Cache-Control", "no-store");
      if (missing.empty()) {
        res.set_content(f.body, f.type);
      } else {
        res.status = 404;
        res.set_content(bodyText(err(missing)), "application/json");
      }
      return;
    }
    if (panelFile(files, req.method, req.path, &f)) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(f.body, f.type);
      return;
    }
    // Anything that is not a file may touch the machine, so this thread blocks here until poll()
    // has answered.
    const Reply r = raw->handOver(req);
    res.status = r.status;
    res.set_content(bodyText(r.body), "application/json");
  };
  // The pattern matches every path, so unknown paths and wrong methods also reach handle() and get
  // its JSON 404 or 405.
  for (auto route : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put,
                     &httplib::Server::Delete, &httplib::Server::Patch}) {
    (http.*route)(".*", forward);
  }
  http.Options(".*", forward);
  // Requests the library refuses itself still get a JSON answer; an over-long request line is
  // too large a request, as an over-long body is.
  const httplib::Server::HandlerWithResponse refused = [](const httplib::Request&,
                                                          httplib::Response& res) {
    // The library also calls this for error statuses the handler set itself. Those already carry a
    // body, such as the 404 from handle(), and must be left alone.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 414 || res.status == 431) res.status = 413;
    const char* what = res.status == 413 ? "request too large" : "malformed request";
    res.set_content(bodyText(err(what)), "application/json");
    return httplib::Server::HandlerResponse::Handled;
  };
  http.set_error_handler(refused);

  // The library listens on a loopback port of its own; the front takes the endpoint's address.
  const int backPort = http.bind_to_any_port("127.0.0.1");
  if (backPort <= 0) {
    *error = "cannot start the control endpoint's HTTP server";
    return false;
  }
  s->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->listener = std::thread([raw]() { raw->http.listen_after_bind(); });
  // stop() only reaches a server that has started listening.
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s->front.limitRequests(kMaxRequest, answerText(413, err("request too large")));
  std::string why;
  if (!s->front.open(addr, port, backPort, &why)) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + why;
    // The listener has to be stopped and joined before s goes away, as destroying a joinable
    // std::thread ends the program.
    http.stop();
    s->listener.join();
    ::close(s->wakeFd);
    return false;
  }
  // Read back from the front because port may have been 0.
  port_ = s->front.port();
  host::addWaitFd(s->wakeFd);
  server_ = std::move(s);
  return true;
}

void ControlEndpoint::poll() {
  if (!server_) return;
  // Runs handle() on the caller's thread, in order of arrival, so state_ and target_ are not used
  // from the library's threads. Each set_value() releases one waiting worker.
  for (const auto& p : server_->take()) p->reply.set_value(handle(p->method, p->path, p->body));
}

void ControlEndpoint::close() {
  if (!server_) return;
  std::deque<std::shared_ptr<Server::Pending>> left;
  {
    std::lock_guard<std::mutex> lock(server_->mutex);
    server_->closing = true;
    left.swap(server_->queue);
  }
  // Must precede stop() and join(): the workers are blocked on these answers, poll() cannot run
  // while its thread is in here, and the join would wait for ever.
  for (const auto& p : left) p->reply.set_value(Reply{503, err("the twin is stopping")});
  server_->front.close();
  server_->http.stop();
  server_->listener.join();
  // Taken off the wait list before it is closed, so the list does not hold a descriptor number the
  // system may reuse.
  host::removeWaitFd(server_->wakeFd);
  ::close(server_->wakeFd);
  server_.reset();
}

std::string ControlEndpoint::respond(const std::string& method, const std::string& path,
                                     const std::string& body) {
  // The library gives its handlers a path without the query; here it is cut by hand, so /state?x=1
  // becomes /state.
  const std::string route = path.substr(0, path.find('?'));
  PanelFile f;
  std::string missing;
  if (apiFile(apiDirs_, method, route, &f, &missing)) {
    if (!missing.empty()) return answerText(404, err(missing));
    return "HTTP/1.1 200 OK\r\nContent-Type: " + f.type +
           "\r\nContent-Length: " + std::to_string(f.body.size()) +
           "\r\nConnection: close\r\n\r\n" + f.body;
  }
  if (panelFile(filesDir_, method, route, &f)) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + f.type +
           "\r\nContent-Length: " + std::to_string(f.body.size()) +
           "\r\nConnection: close\r\n\r\n" + f.body;
  }
  const Reply r = handle(method, route, body);
  return answerText(r.status, r.body);
}

ControlEndpoint::Reply ControlEndpoint::handle(const std::string& method, const std::string& path,
                                               const std::string& body) {
  if (path == "/state") {
    if (method != "GET") return {405, err("use GET /state")};
    return {200, state_()};
  }
  if (path == "/action" || path == "/power-cycle") {
    if (method != "POST") return {405, err("use POST " + path)};
    // An empty body counts as {}, so a power cycle needs none. The last argument turns off
    // exceptions: bad JSON comes back as a discarded value, which the next line refuses.
    nlohmann::json j = nlohmann::json::parse(body.empty() ? "{}" : body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {400, err("the body must be a JSON object")};
    if (path == "/power-cycle") {
      // "do" is filled in below and would silently overwrite the caller's, so it is refused, and
      // "send" with it.
      if (j.contains("do") || j.contains("send")) {
        return {400, err("POST /power-cycle takes only \"off\"")};
      }
      // From here a power cycle is an ordinary action: {"off":"2s"} becomes
      // {"do":"power_cycle","off":"2s"}.
      j["do"] = "power_cycle";
    }
    Action a;
    std::string why;
    // apply() runs only if the parse succeeded, and whichever step fails supplies the text of the
    // 400.
    if (!parseAction(j, &a, &why) || !target_.apply(j, a, &why)) return {400, err(why)};
    return {200, {{"ok", true}}};
  }
  if (path == "/panel-config") {
    if (method != "GET") return {405, err("use GET /panel-config")};
    return {200, panelConfig()};
  }
  return {404, err("no such resource: GET /state, POST /action, POST /power-cycle, GET "
                   "/openapi.json, GET /api/")};
}

}  // namespace twin
