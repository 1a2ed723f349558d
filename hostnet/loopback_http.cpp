// Loopback requests with plain sockets: a soak sends millions, so each costs little.
#include "hostnet/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace hostnet {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds towards zero, so less than a millisecond left already counts as expired; negative once
// the deadline is well past.
long long msLeft(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where the answer stands once its head is whole.
enum class Body { kNone, kLength, kChunked, kUntilClose };

// Decodes a chunked body from `in`; 1 when its last chunk (and trailer) is whole, 0 while more is
// to come, -1 with *error when it is no chunked body.
int decodeChunked(const std::string& in, std::string* body, std::string* error) {
  // Each call decodes from the start of the body, so earlier partial results must go or chunks
  // would be doubled.
  body->clear();
  size_t at = 0;
  for (;;) {
    const size_t eol = in.find("\r\n", at);
    if (eol == std::string::npos) {
      // A size line still without its line end may be incomplete, but past 64 bytes it is refused
      // rather than awaited further.
      if (in.size() - at <= 64) return 0;
      *error = "a chunk size line is too long";
      return -1;
    }
    const std::string line = in.substr(at, eol - at);
    char* end = nullptr;
    // Base 16, so "1a;x" gives 26 with end at the semicolon. The first character is checked
    // separately because strtoull would also take leading blanks or a sign. An overflowing number
    // comes back as the largest value and fails the size limit.
    const unsigned long long size = std::strtoull(line.c_str(), &end, 16);
    if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) ||
        (*end != '\0' && *end != ';' && *end != ' ') || size > (1ull << 32)) {
      *error = "not a chunk size: \"" + line.substr(0, 40) + "\"";
      return -1;
    }
    at = eol + 2;
    if (size == 0) {
      // Trailer fields, then an empty line.
      for (;;) {
        const size_t e = in.find("\r\n", at);
        if (e == std::string::npos) return 0;
        // An empty line ends the trailer: in "0\r\n\r\n" the search starts at 3 and finds the line
        // end at 3. This loop leaves only by returning.
        if (e == at) return 1;
        at = e + 2;
      }
    }
    // Waits for the data and its line end together: "5\r\nhello\r\n" has its data at 3 and needs 3
    // + 5 + 2 = 10 bytes.
    if (in.size() < at + size + 2) return 0;
    if (in.compare(at + size, 2, "\r\n") != 0) {
      *error = "a chunk does not end where its size says";
      return -1;
    }
    body->append(in, at, size);
    at += size + 2;
  }
}

}  // namespace

// Returns a connected socket that the caller must close, or -1 with *error set. Only a shortage of
// local ports is retried, until busyRetryMs is over; other failures return at once.
int connectLoopback(int port, std::string* error, int busyRetryMs) {
  if (port <= 0 || port > 65535) {
    *error = "no port to connect to (" + std::to_string(port) + ")";
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With busyRetryMs at 0 the deadline has come by the first check, so there is a single attempt.
  const auto deadline = Clock::now() + std::chrono::milliseconds(busyRetryMs);
  for (;;) {
    // Each attempt takes a new socket, as the failed one is closed. SOCK_CLOEXEC keeps it from
    // programs this process starts.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    int r;
    do {
      r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
      int one = 1;
      // Sends small writes without waiting for earlier ones to be acknowledged. The result is
      // ignored, since failure only costs time.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    // Saved first, because close() may overwrite errno.
    const int why = errno;
    close(fd);
    // A local port comes free again soon.
    if (why != EADDRNOTAVAIL || msLeft(deadline) <= 0) {
      *error = "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(why);
      return -1;
    }
    usleep(10000);
  }
}

bool sendAll(int fd, const char* data, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the peer into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("send: ") + (n < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool sendAll(int fd, const std::string& bytes, std::string* error) {
  return sendAll(fd, bytes.data(), bytes.size(), error);
}

std::string httpRequestBytes(const std::string& method, const std::string& path,
                             const std::string& body) {
  // Method and path go in unescaped, so the caller must pass them ready for the request line.
  // Content-Length counts the bytes of the body.
  return method + " " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string headerValue(const std::string& head, const std::string& name) {
  // The colon is part of the match, so a longer header name with the same beginning does not fit.
  const std::string want = lower(name) + ":";
  // Starting at the first line end skips the status line. The first matching header wins, and a
  // missing one reads the same as an empty one.
  size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    at += 2;
    const size_t eol = head.find("\r\n", at);
    // The head is passed without its closing blank line, so its last line has no line end and runs
    // to the end of the string.
    const std::string line = head.substr(at, eol == std::string::npos ? eol : eol - at);
    if (lower(line.substr(0, want.size())) == want) {
      const size_t b = line.find_first_not_of(" \t", want.size());
      const size_t e = line.find_last_not_of(" \t");
      return b == std::string::npos ? "" : line.substr(b, e - b + 1);
    }
    at = eol;
  }
  return "";
}

// Each round judges the bytes so far, stops if the answer is settled, and otherwise waits and
// receives more. One deadline covers the whole answer, not each read. With untilClose set, reading
// goes on after a whole or bad answer until the server closes. The socket stays open for the
// caller to close.
HttpReply readHttpReply(int fd, const HttpReadOptions& options) {
  HttpReply r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  size_t headEnd = std::string::npos;  // offset of the body
  Body kind = Body::kNone;
  size_t length = 0;
  bool whole = false;   // the answer is complete
  bool closed = false;  // the server has closed its side
  std::string bad;      // why the bytes are no answer; the rest is read only to keep it in raw
  char buf[16384];
  for (;;) {
    // Where the answer stands with the bytes so far.
    if (bad.empty() && headEnd == std::string::npos) {
      // Searches all bytes received, so a blank line split between two reads is still found.
      const size_t blank = r.raw.find("\r\n\r\n");
      if (blank != std::string::npos) {
        headEnd = blank + 4;
        r.head = r.raw.substr(0, blank);
        const std::string te = lower(headerValue(r.head, "Transfer-Encoding"));
        const std::string cl = headerValue(r.head, "Content-Length");
        char* end = nullptr;
        const unsigned long long n = std::strtoull(cl.c_str(), &end, 10);
        // In "HTTP/1.1 200" the space is at 8 and the code starts at 9, so 12 characters are the
        // shortest usable head.
        if (r.head.compare(0, 7, "HTTP/1.") != 0 || r.head.size() < 12 || r.head[8] != ' ' ||
            !std::isdigit(static_cast<unsigned char>(r.head[9]))) {
          bad = "not an HTTP answer: \"" + r.head.substr(0, 80) + "\"";
        } else if ((r.status = std::atoi(r.head.c_str() + 9)) / 100 == 1 || r.status == 204 ||
                   r.status == 304) {
          // These statuses carry no body whatever the headers say. The condition above also stores
          // r.status for the branches below.
          kind = Body::kNone;
        } else if (te.find("chunked") != std::string::npos) {
          // Tested before Content-Length, so chunked wins when both headers are present.
          kind = Body::kChunked;
        } else if (cl.empty()) {
          kind = Body::kUntilClose;
        } else if (!std::isdigit(static_cast<unsigned char>(cl[0])) || *end != '\0') {
          bad = "a bad Content-Length: \"" + cl.substr(0, 40) + "\"";
        } else if (n > options.maxBytes) {
          bad = "an answer of " + cl + " bytes, more than the " + std::to_string(options.maxBytes) +
                " taken";
        } else {
          kind = Body::kLength;
          length = static_cast<size_t>(n);
        }
      }
    }
    if (bad.empty() && headEnd != std::string::npos && !whole) {
      switch (kind) {
        case Body::kNone:
          whole = true;
          break;
        case Body::kLength:
          // More bytes than announced may have arrived; the body is cut to length and the surplus
          // stays in raw.
          whole = r.raw.size() - headEnd >= length;
          if (whole) r.body = r.raw.substr(headEnd, length);
          break;
        case Body::kChunked: {
          const int state = decodeChunked(r.raw.substr(headEnd), &r.body, &bad);
          if (state < 0) bad = "a bad chunked body: " + bad;
          whole = state == 1;
          break;
        }
        case Body::kUntilClose:
          // With neither a length nor chunks, only the server's close marks the end, so a timeout
          // leaves the answer incomplete.
          whole = closed;
          if (whole) r.body = r.raw.substr(headEnd);
          break;
      }
    }
    if (!bad.empty()) {
      if (r.error.empty()) r.error = bad;
      if (!options.untilClose || closed) break;
    } else if (whole && (!options.untilClose || closed)) {
      break;
    } else if (closed) {
      if (r.raw.empty()) {
        r.error = "the server closed the connection without an answer";
      } else if (headEnd == std::string::npos) {
        r.error = "the server closed the connection inside the answer's header";
      } else if (kind == Body::kLength) {
        r.error = "the server closed the connection after " +
                  std::to_string(r.raw.size() - headEnd) + " of " + std::to_string(length) +
                  " body bytes";
      } else {
        // Only a chunked body gets here: an answer without a body is whole at once, and one that
        // ends at the close became whole above.
        r.error = "the server closed the connection inside a chunked body";
      }
      break;
    }
    // Counts the head as well as the body, unlike the Content-Length check.
    if (r.raw.size() > options.maxBytes) {
      if (r.error.empty()) {
        r.error = "an answer of more than " + std::to_string(options.maxBytes) + " bytes";
      }
      break;
    }
    const long long left = msLeft(deadline);
    pollfd p{fd, POLLIN, 0};
    const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    // Goes round again, which recomputes the time left, so signals do not extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (r.error.empty()) {
        r.error = whole ? "the server kept the connection open after its answer for " +
                              std::to_string(options.timeoutMs) + " ms"
                        : "no whole answer within " + std::to_string(options.timeoutMs) + " ms";
      }
      break;
    }
    // Never more than the bound allows, plus one byte to see that it is exceeded.
    const size_t room = options.maxBytes + 1 - r.raw.size();
    // The size check above leaves room for at least one byte, so a result of 0 can only mean the
    // server closed. With a bound of 100 and 90 bytes held, room is 11.
    const ssize_t n = recv(fd, buf, std::min(sizeof buf, room), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (r.error.empty()) r.error = std::string("recv: ") + std::strerror(errno);
      break;
    }
    if (n == 0) {
      closed = true;
      // Back to the top, where the close may complete the answer or turn into an error.
      continue;
    }
    r.raw.append(buf, static_cast<size_t>(n));
  }
  // An answer with a length that the server followed with more bytes.
  if (r.error.empty() && options.untilClose && whole && kind == Body::kLength &&
      r.raw.size() > headEnd + length) {
    r.error = std::to_string(r.raw.size() - headEnd - length) + " bytes after the answer";
  }
  // An error found after a whole answer, such as surplus bytes, leaves its status in place, so
  // callers must look at error too.
  if (!whole || !bad.empty()) r.status = 0;
  return r;
}

HttpReply httpExchange(int port, const std::string& request, const HttpReadOptions& options) {
  HttpReply r;
  const int fd = connectLoopback(port, &r.error);
  if (fd < 0) return r;
  // A failed send keeps its error and skips reading; otherwise the reply replaces r entirely.
  if (sendAll(fd, request, &r.error)) r = readHttpReply(fd, options);
  close(fd);
  return r;
}

HttpReply httpExchange(int port, const std::string& method, const std::string& path,
                       const std::string& body, const HttpReadOptions& options) {
  return httpExchange(port, httpRequestBytes(method, path, body), options);
}

}  // namespace hostnet
