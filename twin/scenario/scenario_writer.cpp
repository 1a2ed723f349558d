// Scenario files written: the header, the events in the block form, the end.
#include "twin/scenario/scenario_writer.h"

#include <cstdio>

namespace twin {
namespace {

// Length of the UTF-8 sequence at s[i] and its code point, or 0 when it is not valid UTF-8
// (overlong forms, surrogates and code points beyond U+10FFFF included).
size_t utf8At(const std::string& s, size_t i, uint32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  uint32_t v = 0, min = 0;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    // The lead byte gives the length, its own payload bits and the smallest code point that needs
    // that length; `min` is what exposes overlong forms below.
    n = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) cannot start a character, and 0xF8 and above lead none.
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is refused, not read
  // past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // For example, C0 80 decodes to 0, below its minimum of 0x80, and ED A0 80 decodes to 0xD800, a
  // surrogate.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

bool validUtf8(const std::string& s) {
  uint32_t cp = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8At(s, i, &cp);
    // A length of 0 must leave here: adding it to `i` would repeat the same position forever.
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string hexEscape(const char* prefix, uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*X", prefix, digits, static_cast<unsigned>(v));
  return buf;
}

// One character of a double-quoted scalar: printable ones as they are, the rest escaped.
void putChar(std::string* out, uint32_t cp, const std::string& raw) {
  if (cp == '"' || cp == '\\') {
    *out += '\\';
    *out += static_cast<char>(cp);
  } else if (cp == '\t' || cp == '\n' || cp == '\r') {
    *out += cp == '\t' ? "\\t" : cp == '\n' ? "\\n" : "\\r";
  } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    *out += hexEscape("\\x", cp, 2);
  } else if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
    // Line separators, the byte-order mark and non-characters: YAML would not keep them.
    *out += hexEscape("\\u", cp, 4);
  } else {
    *out += raw;
  }
}

}  // namespace

std::string scenarioTime(uint64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%03llus", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buf;
}

// One invalid byte switches the whole text to byte form, valid sequences included: C3 A9 FF
// becomes "\xC3\xA9\xFF". YAML reads those escapes as code points U+00C3, U+00A9 and U+00FF, so
// the caller has to record `*asBytes` beside the text.
std::string yamlQuoted(const std::string& bytes, bool* asBytes) {
  std::string out = "\"";
  *asBytes = !validUtf8(bytes);
  uint32_t cp = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    if (*asBytes) {
      cp = static_cast<unsigned char>(bytes[i]);
      if (cp >= 0x80) {
        out += hexEscape("\\x", cp, 2);
      } else {
        putChar(&out, cp, bytes.substr(i, 1));
      }
    } else {
      // Never 0 here, since validUtf8 has accepted the whole text.
      n = utf8At(bytes, i, &cp);
      putChar(&out, cp, bytes.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

// The four spaces line the key up with `at` in the list item that event() opens.
std::string textKeyLines(const char* key, const std::string& bytes) {
  bool asBytes = false;
  std::string lines = "    " + std::string(key) + ": " + yamlQuoted(bytes, &asBytes) + "\n";
  if (asBytes) lines += "    bytes: true\n";
  return lines;
}

std::string jsonKeyLines(const nlohmann::json& body, KeyOrder order) {
  std::string lines;
  // A plain nlohmann::json object iterates in key order, so `bar` would otherwise come before
  // `do`.
  const bool doFirst = order == KeyOrder::DoFirst && body.contains("do");
  if (doFirst) lines += "    do: " + body["do"].dump() + "\n";
  for (auto it = body.begin(); it != body.end(); ++it) {
    // event() writes `at` itself; a second one would duplicate the key.
    if (it.key() == "at" || (doFirst && it.key() == "do")) continue;
    lines += "    " + it.key() + ": " + it.value().dump() + "\n";
  }
  return lines;
}

std::string ScenarioWriter::header(const ScenarioHeader& h) const {
  std::string out;
  for (const std::string& c : h.comments) out += "# " + c + "\n";
  bool asBytes = false;
  out += "name: " + (h.quoteName ? yamlQuoted(h.name, &asBytes) : h.name) + "\n";
  if (h.millisStartSet) out += "millis_start: " + std::to_string(h.millisStart) + "\n";
  if (h.serialOpen) out += "serial_open: true\n";
  out += h.machine;
  return out;
}

// The first call also opens the list, so header() belongs before it and end() after the last
// event.
std::string ScenarioWriter::event(uint64_t atMs, const std::string& keyLines) {
  std::string out = eventsBegun_ ? "" : "events:\n";
  eventsBegun_ = true;
  return out + "  - at: " + scenarioTime(atMs) + "\n" + keyLines;
}

std::string ScenarioWriter::end(uint64_t endMs) const {
  // parseScenario refuses a file without a sequence under `events`, so a run with no events still
  // gets an empty one.
  return std::string(eventsBegun_ ? "" : "events: []\n") + "end: " + scenarioTime(endMs) + "\n";
}

}  // namespace twin
