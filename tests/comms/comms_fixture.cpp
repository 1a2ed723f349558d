/*
 * Gives the communication tests a poller on a virtual clock, an in-memory serial port and a
 * loopback TCP client. SetUp builds the poller; a test then starts HTTP or raw TCP if it needs it,
 * and connects to the host port returned. Calls to scan poll once and pass the waiting lines to
 * dispatch_, whose replies go out through reply. The string builders give the exact bytes expected
 * back from the HTTP side.
 */
#include "comms/comms_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/clock.h"
#include "platform/host/network.h"

namespace qtest {

const char kOptions204[] =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Connection: close\r\n"
    "\r\n";

std::string ok200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: application/json\r\n"
         "Cache-Control: no-store\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

// The message goes into the JSON unescaped, so it must hold no quotes or backslashes. The length
// counts the whole body: message x gives 18.
std::string badRequest400(const std::string& message) {
  const std::string body = "{\"HTTP_ERROR\":\"" + message + "\"}";
  return "HTTP/1.1 400 Bad Request\r\n"
         "Content-Type: application/json\r\n"
         "Cache-Control: no-store\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

void CommsTest::SetUp() {
  ::host::setClockMode(::host::ClockMode::Virtual);
  // The fixture keeps a share of the port it hands to the host layer, so tests can read the
  // output; it is installed before beginSerial.
  serial_ = std::make_shared<::host::MemorySerial>();
  ::host::setSerialBackend(serial_);
  c_ = std::make_unique<QELO_CommsPoller>();
  c_->beginSerial(Serial, 115200);
  // The default handler echoes lines containing GET and sends nothing for others; it looks up
  // reply's target through this.
  dispatch_ = [this](const char* line) {
    if (std::string(line).find("GET") != std::string::npos) reply("reply", line);
  };
}

void CommsTest::TearDown() {
  c_.reset();
}

// Controller port 80 is mapped to host port 0, so clients must connect to the returned number, not
// to 80.
uint16_t CommsTest::startHttp() {
  ::host::mapControllerPort(80, {"127.0.0.1", 0});
  c_->beginHttpJson(80);
  return ::host::boundHostPort(80);
}

uint16_t CommsTest::startRawTcp() {
  ::host::mapControllerPort(23, {"127.0.0.1", 0});
  c_->beginEthernet(23);
  return ::host::boundHostPort(23);
}

// Takes the lines already queued, without polling or dispatching; scan does both.
std::vector<std::string> CommsTest::drain() {
  std::vector<std::string> lines;
  char line[QELO_CommsPoller::MSG_MAX];
  while (c_->getLine(line, sizeof line)) lines.push_back(line);
  return lines;
}

void CommsTest::scan() {
  c_->pollOnce();
  char line[QELO_CommsPoller::MSG_MAX];
  while (c_->getLine(line, sizeof line)) {
    dispatched_.push_back(line);
    dispatch_(line);
    // Comes after the dispatch so that a handler's own reply goes first; it runs once for each
    // line.
    c_->finishHttpResponseIfNeeded("{\"OK\":1}");
  }
}

void CommsTest::reply(const std::string& key, const std::string& value) {
  JsonDocument doc;
  doc[key] = value;
  // Serial gets the reply in either mode, with a newline; the TCP copy has none, as it is an HTTP
  // body.
  c_->streamJson(doc, QELO_CommsPoller::_UART_USB_, true);
  if (c_->isHttpJsonMode()) c_->streamJson(doc, QELO_CommsPoller::Tcp, false);
}

TcpClient::~TcpClient() {
  close();
}

bool TcpClient::connect(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Loops because send may take part of the bytes; on an error it gives up silently. MSG_NOSIGNAL
// keeps a closed peer from killing the test with SIGPIPE.
void TcpClient::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string TcpClient::receiveAvailable(int waitMs) {
  std::string got;
  while (!eof_ && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // An orderly close and a receive error both count as the end.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
    // The wait applies to the first bytes; after that the loop just collects what is already
    // there.
    waitMs = 0;
  }
  received_ += got;
  return got;
}

bool TcpClient::closed() {
  // Pending bytes have to be read before the end shows; they are kept in received_.
  receiveAvailable(0);
  return eof_;
}

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, such as the destructor's, do nothing.
  fd_ = -1;
}

}  // namespace qtest
