// serializeJson / serializeJsonPretty / measureJson. Compact output has no white space at all;
// the indented form uses CR LF line ends and two spaces per level, keeps empty containers inline
// and ends without a line break.
#pragma once

#include "ArduinoJson/Document.hpp"

namespace ArduinoJson {
namespace detail {

// Turns a JSON value into text by a recursive walk that hands small pieces to a sink, so one walk
// serves to count bytes, append to a string, fill a fixed buffer or feed a Print. The public
// functions choose the sink from the destination's type and go through writeJson, which notifies
// the linked-strings watcher, if there is one, before it reads the source. A sink only needs
// put(bytes, length). It reports nothing back to the writer, so the walk runs to the end even when
// the destination is full, and the byte total is taken from the sink or the string afterwards.
template <typename TSink>
class JsonWriter {
 public:
  JsonWriter(TSink& sink, bool pretty) : sink_(sink), pretty_(pretty) {}

  void write(const Json* v) { writeValue(v, 0); }

 private:
  void put(const char* s, size_t n) { sink_.put(s, n); }
  void put(const char* s) { sink_.put(s, strlen(s)); }

  // Does nothing in compact mode, so writeValue can call it unconditionally. At depth 2 the
  // indented form gets CR LF and four spaces.
  void newLine(int depth) {
    if (!pretty_) return;
    put("\r\n", 2);
    for (int i = 0; i < depth; ++i) put("  ", 2);
  }

  // Recurses once per nesting level, so stack use grows with the depth of the document. The depth
  // given is that of the value's own line: members go one level deeper and the closing bracket
  // returns to it. Indented, {"a":1} becomes an opening brace, CR LF, two spaces, "a": 1, CR LF
  // and the closing brace.
  void writeValue(const Json* v, int depth) {
    if (!v || v->is_null()) {
      put("null", 4);
    } else if (const bool* b = v->get_ptr<const bool*>()) {
      put(*b ? "true" : "false");
    } else if (const uint64_t* u = v->get_ptr<const uint64_t*>()) {
      // Must be tested before the signed case: nlohmann's get_ptr for a signed integer also
      // succeeds on an unsigned one, and in the other order 2^64 - 1 would come out as -1.
      writeUnsigned(sink_, *u);
    } else if (const int64_t* i = v->get_ptr<const int64_t*>()) {
      writeSigned(sink_, *i);
    } else if (const double* d = v->get_ptr<const double*>()) {
      // An infinity, which is what parseNumber makes of 1e400, leaves here as null, because JSON
      // has no token for it.
      writeFloat(sink_, *d);
    } else if (const std::string* s = v->get_ptr<const std::string*>()) {
      writeString(*s);
    } else if (const ObjectStore* o = v->get_ptr<const ObjectStore*>()) {
      // Returning early skips both newLine calls, which would otherwise split the empty braces
      // over two lines.
      if (o->empty()) return put("{}", 2);
      put("{", 1);
      for (auto m = o->begin(); m != o->end(); ++m) {
        // The comma goes before every member but the first, so none trails after the last.
        if (m != o->begin()) put(",", 1);
        newLine(depth + 1);
        writeString(m->first);
        put(pretty_ ? ": " : ":");
        writeValue(&m->second, depth + 1);
      }
      newLine(depth);
      put("}", 1);
    } else if (const ArrayStore* a = v->get_ptr<const ArrayStore*>()) {
      if (a->empty()) return put("[]", 2);
      put("[", 1);
      for (size_t k = 0; k < a->size(); ++k) {
        if (k) put(",", 1);
        newLine(depth + 1);
        writeValue(&(*a)[k], depth + 1);
      }
      newLine(depth);
      put("]", 1);
    } else {
      put("null", 4);  // binary values cannot occur; keep the output valid anyway
    }
  }

  // Only '"', '\\', the five short escapes and NUL are escaped; other control bytes and all
  // bytes >= 0x80 are written as they are. Runs of plain bytes go to the sink in one piece.
  void writeString(const std::string& s) {
    put("\"", 1);
    const char* const data = s.data();
    const size_t size = s.size();
    // Start of the plain bytes not yet sent. For a"b the sink receives a, then the escaped quote,
    // then b.
    size_t run = 0;
    for (size_t k = 0; k < size; ++k) {
      const unsigned char c = static_cast<unsigned char>(data[k]);
      if (!needsEscape(c)) continue;
      // Two escapes in a row, or one at the start, leave an empty run, which is not sent.
      if (k > run) put(data + run, k - run);
      put(escapeOf(c));
      run = k + 1;
    }
    if (size > run) put(data + run, size - run);
    put("\"", 1);
  }

  static bool needsEscape(unsigned char c) {
    if (c >= 0x20) return c == '"' || c == '\\';
    return c == '\0' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
  }

  static const char* escapeOf(unsigned char c) {
    switch (c) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '\b':
        return "\\b";
      case '\f':
        return "\\f";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\t':
        return "\\t";
      default:
        return "\\u0000";
    }
  }

  // Held by reference: the sink must outlive the writer, and its owner reads the count from it
  // after the walk.
  TSink& sink_;
  bool pretty_;
};

struct CountingSink {
  size_t count = 0;
  void put(const char*, size_t n) { count += n; }
};

struct StringSink {
  std::string* out;
  void put(const char* s, size_t n) { out->append(s, n); }
};

// Fills a fixed buffer; output that does not fit is dropped.
struct BufferSink {
  char* buf;
  size_t capacity;
  size_t count = 0;
  BufferSink(char* b, size_t c) : buf(b), capacity(c) {}
  void put(const char* s, size_t n) {
    // Cannot wrap below zero, since count never passes capacity. Once a piece has been cut the
    // room is 0 and all later pieces are dropped too, so the buffer holds an exact prefix of the
    // text.
    size_t room = capacity - count;
    if (n > room) n = room;
    memcpy(buf + count, s, n);
    count += n;
  }
};

// True when write(const uint8_t*, size_t) can be called on T and returns an integral type; a void
// return does not count.
template <typename T, typename = void>
struct HasBufferWrite : std::false_type {};
template <typename T>
struct HasBufferWrite<T, enable_if_t<std::is_integral<decltype(std::declval<T&>().write(
                             static_cast<const uint8_t*>(nullptr), size_t()))>::value>>
    : std::true_type {};

// Any Arduino Print (or similar): single characters through write(uint8_t), longer runs through
// write(buffer, size) where the destination has it.
template <typename TPrint>
struct PrintSink {
  TPrint* out;
  // Sums what the destination's write calls return, not what was offered. A short write is not
  // retried, so the total can be less than the text's length.
  size_t count = 0;
  explicit PrintSink(TPrint* p) : out(p) {}
  // Picks the overload at compile time, so a destination without a buffer write never has that
  // call instantiated.
  void put(const char* s, size_t n) { put(s, n, HasBufferWrite<TPrint>()); }
  void put(const char* s, size_t n, std::true_type) {
    if (n == 1) {
      count += out->write(static_cast<uint8_t>(*s));
    } else {
      count += out->write(reinterpret_cast<const uint8_t*>(s), n);
    }
  }
  void put(const char* s, size_t n, std::false_type) {
    for (size_t k = 0; k < n; ++k) count += out->write(static_cast<uint8_t>(s[k]));
  }
};

template <typename T, typename = void>
struct IsPrintLike : std::false_type {};
template <typename T>
struct IsPrintLike<T, enable_if_t<std::is_integral<decltype(std::declval<T&>().write(
                          static_cast<uint8_t>(0)))>::value>> : std::true_type {};

template <typename TSource, typename TSink>
inline void writeJson(const TSource& src, TSink& sink, bool pretty) {
  if (LinkedStrings* watcher = linkedStrings()) watcher->serialising();
  JsonWriter<TSink> w(sink, pretty);
  w.write(src.slotForRead().get());
}

// Returns the number of bytes stored, without the terminator; a null buffer gives 0.
template <typename TSource>
inline size_t toBuffer(const TSource& src, char* buf, size_t size, bool pretty) {
  if (!buf) return 0;
  BufferSink sink(buf, size);
  writeJson(src, sink, pretty);
  // The NUL is added only if a byte is left. [1,2] in a buffer of 6 is terminated; in a buffer of
  // 5 it fits exactly and has no NUL, so the caller must use the returned length.
  if (sink.count < size) buf[sink.count] = 0;
  return sink.count;
}

template <typename TSource>
inline size_t toStdString(const TSource& src, std::string& out, bool pretty) {
  // StringSink appends, so earlier content has to go first.
  out.clear();
  StringSink sink{&out};
  writeJson(src, sink, pretty);
  return out.size();
}

// Works on a bare value, where null gives "null", and does not notify the watcher as writeJson
// does.
inline std::string toJsonText(const Json* value) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink, false);
  w.write(value);
  return out;
}

// String classes filled by assignment from a C string. Print-like types and std::string are
// excluded because they have overloads of their own, and a second match would make the call
// ambiguous.
template <typename T>
struct IsOtherString
    : std::integral_constant<bool, IsStringLike<T>::value && !IsPrintLike<T>::value &&
                                       !std::is_same<T, std::string>::value &&
                                       std::is_assignable<T&, const char*>::value> {};

}  // namespace detail

// Defines one overload per kind of destination; the enable_if conditions keep them apart. The
// array form takes its size from the type. The last form assigns through c_str(), which loses
// nothing because writeString escapes NUL bytes, and it returns the length of the text, not what
// the destination kept.
#define ARDUINOJSON_DEFINE_SERIALIZER(NAME, PRETTY)                                              \
  template <typename TSource>                                                                    \
  detail::enable_if_t<detail::IsSource<TSource>::value, size_t> NAME(const TSource& src,         \
                                                                     std::string& out) {         \
    return detail::toStdString(src, out, PRETTY);                                                \
  }                                                                                              \
  template <typename TSource>                                                                    \
  detail::enable_if_t<detail::IsSource<TSource>::value, size_t> NAME(const TSource& src,         \
                                                                     char* buf, size_t size) {   \
    return detail::toBuffer(src, buf, size, PRETTY);                                             \
  }                                                                                              \
  template <typename TSource>                                                                    \
  detail::enable_if_t<detail::IsSource<TSource>::value, size_t> NAME(const TSource& src,         \
                                                                     void* buf, size_t size) {   \
    return detail::toBuffer(src, static_cast<char*>(buf), size, PRETTY);                         \
  }                                                                                              \
  template <typename TSource, size_t N>                                                          \
  detail::enable_if_t<detail::IsSource<TSource>::value, size_t> NAME(const TSource& src,         \
                                                                     char(&buf)[N]) {            \
    return detail::toBuffer(src, buf, N, PRETTY);                                                \
  }                                                                                              \
  template <typename TSource, typename TPrint>                                                   \
  detail::enable_if_t<detail::IsSource<TSource>::value && detail::IsPrintLike<TPrint>::value,    \
                      size_t>                                                                    \
  NAME(const TSource& src, TPrint& out) {                                                        \
    detail::PrintSink<TPrint> sink(&out);                                                        \
    detail::writeJson(src, sink, PRETTY);                                                        \
    return sink.count;                                                                           \
  }                                                                                              \
  template <typename TSource, typename TString>                                                  \
  detail::enable_if_t<detail::IsSource<TSource>::value && detail::IsOtherString<TString>::value, \
                      size_t>                                                                    \
  NAME(const TSource& src, TString& out) {                                                       \
    std::string text;                                                                            \
    detail::toStdString(src, text, PRETTY);                                                      \
    out = text.c_str();                                                                          \
    return text.size();                                                                          \
  }

ARDUINOJSON_DEFINE_SERIALIZER(serializeJson, false)
ARDUINOJSON_DEFINE_SERIALIZER(serializeJsonPretty, true)

#undef ARDUINOJSON_DEFINE_SERIALIZER

template <typename TSource>
detail::enable_if_t<detail::IsSource<TSource>::value, size_t> measureJson(const TSource& src) {
  // The same walk as serializeJson, so the count matches its full text. It leaves out the
  // terminator: [1,2] measures 5, and a buffer needs 6 to hold it with a NUL.
  detail::CountingSink sink;
  detail::writeJson(src, sink, false);
  return sink.count;
}

template <typename TSource>
detail::enable_if_t<detail::IsSource<TSource>::value, size_t> measureJsonPretty(
    const TSource& src) {
  detail::CountingSink sink;
  // Line breaks and indentation count too: [1,2] measures 15 here.
  detail::writeJson(src, sink, true);
  return sink.count;
}

}  // namespace ArduinoJson
