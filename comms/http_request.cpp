// HTTP request parsing of the JSON endpoint: completeness and the command a request carries.
#include <stdlib.h>
#include <string.h>

#include "comms/QELO_COMMS_POLLER.h"
#include "comms/bounded_copy.h"

namespace {

// End of the header block and the length of its marker, or null.
const char* findHeaderEnd(const char* req, size_t* markerLen) {
  const char* e = strstr(req, "\r\n\r\n");
  if (e) {
    *markerLen = 4;
    return e;
  }
  e = strstr(req, "\n\n");
  *markerLen = 2;
  return e;
}

// Appends to a bounded text; what does not fit is cut off.
class BoundedText {
 public:
  BoundedText(char* out, size_t size) : out_(out), size_(size), len_(0) { out_[0] = '\0'; }
  void put(char c) {
    if (len_ + 1 < size_) {
      out_[len_++] = c;
      out_[len_] = '\0';
    }
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  // A JSON string literal: quotes, backslashes and control characters escaped.
  void putJsonString(const char* s) {
    static const char kHex[] = "0123456789abcdef";
    put('"');
    for (; *s; ++s) {
      const unsigned char c = static_cast<unsigned char>(*s);
      if (c == '"' || c == '\\') {
        put('\\');
        put(static_cast<char>(c));
      } else if (c == '\n') {
        put("\\n");
      } else if (c == '\r') {
        put("\\r");
      } else if (c == '\t') {
        put("\\t");
      } else if (c < 0x20) {
        put("\\u00");
        put(kHex[c >> 4]);
        put(kHex[c & 15]);
      } else {
        put(static_cast<char>(c));
      }
    }
    put('"');
  }

 private:
  char* out_;
  size_t size_;
  size_t len_;
};

}  // namespace

bool QELO_CommsPoller::httpRequestComplete() const {
  if (_httpReqIdx == 0 || _httpReq[0] == '\0') return false;
  size_t markerLen = 0;
  const char* headerEnd = findHeaderEnd(_httpReq, &markerLen);
  if (!headerEnd) return false;

  const char* cl = strstr(_httpReq, "Content-Length:");
  if (!cl) cl = strstr(_httpReq, "content-length:");
  if (!cl) return true;
  // strtol, unlike atoi, stays defined for a number too large for its type.
  const long declared = strtol(cl + 15, nullptr, 10);
  const size_t bodyLen = strlen(headerEnd + markerLen);
  return declared <= 0 || bodyLen >= static_cast<unsigned long>(declared);
}

bool QELO_CommsPoller::extractHttpJson(char* out, size_t outLen) {
  if (!out || outLen == 0) return false;
  out[0] = '\0';

  // A JSON object as the body, whatever the method and path.
  size_t markerLen = 0;
  const char* headerEnd = findHeaderEnd(_httpReq, &markerLen);
  if (headerEnd) {
    const char* p = headerEnd + markerLen;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '{') {
      copyBounded(out, p, outLen);
      return true;
    }
  }

  // Otherwise a GET of /json with the command in its query.
  const char* get = strstr(_httpReq, "GET ");
  if (!get) return false;
  const char* pathStart = get + 4;
  const char* pathEnd = strchr(pathStart, ' ');
  if (!pathEnd) return false;
  char path[HTTP_REQ_MAX];
  size_t n = static_cast<size_t>(pathEnd - pathStart);
  if (n > HTTP_REQ_MAX - 1) n = HTTP_REQ_MAX - 1;
  memcpy(path, pathStart, n);
  path[n] = '\0';
  urlDecodeInPlace(path);

  if (strncmp(path, "/json", 5) != 0) return false;
  char* query = strchr(path, '?');
  if (!query || query[1] == '\0') {
    copyBounded(out, "{\"GET\":\"ALL\"}", outLen);
    return true;
  }
  ++query;

  char* brace = strchr(query, '{');
  if (brace) {
    copyBounded(out, brace, outLen);
    return true;
  }

  char* amp = strchr(query, '&');
  if (amp) *amp = '\0';
  char* eq = strchr(query, '=');
  if (!eq) return false;
  *eq = '\0';
  const char* key = query;
  const char* value = eq + 1;

  if (!strcmp(key, "json") || !strcmp(key, "cmd") || !strcmp(key, "data")) {
    copyBounded(out, value, outLen);
    return value[0] == '{';
  }

  // key=value becomes {"key":"value"}; both are escaped, so a query can never add a member of
  // its own. A command cut short by the buffer stays an unfinished string, never a valid object.
  BoundedText text(out, outLen);
  text.put('{');
  text.putJsonString(key);
  text.put(':');
  text.putJsonString(value);
  text.put('}');
  return true;
}

int QELO_CommsPoller::hexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void QELO_CommsPoller::urlDecodeInPlace(char* s) {
  if (!s) return;
  char* w = s;
  const char* r = s;
  while (*r) {
    if (*r == '+') {
      *w++ = ' ';
      ++r;
    } else if (*r == '%' && hexNibble(r[1]) >= 0 && hexNibble(r[2]) >= 0) {
      *w++ = static_cast<char>(hexNibble(r[1]) * 16 + hexNibble(r[2]));
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
}
