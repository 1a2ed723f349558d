// deserializeJson: a single forward pass over the input with one character of look-ahead. The
// first problem met decides the error, and whatever was built up to that point stays in the
// document. Only the first complete value is read; the rest of the input is left alone, except
// that a number at the root must end the input.
#pragma once

#include "ArduinoJson/Document.hpp"
#include "ArduinoJson/Error.hpp"

namespace ArduinoJson {
namespace detail {

class JsonParser {
 public:
  // `end` null: the input ends at its first NUL. Otherwise it also ends at `end`.
  JsonParser(const char* p, const char* end, Resources* res) : p_(p), end_(end), res_(res) {}

  int peek() const {
    if (!p_ || (end_ && p_ >= end_) || *p_ == 0) return -1;
    return static_cast<unsigned char>(*p_);
  }
  void skip() { ++p_; }

  // Only space, tab, CR and LF count as white space.
  void skipSpaces() {
    for (;;) {
      int c = peek();
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      skip();
    }
  }

  DeserializationError::Code parseVariant(Json* target, DeserializationOption::NestingLimit limit) {
    skipSpaces();
    int c = peek();
    switch (c) {
      case -1:
        return DeserializationError::IncompleteInput;
      // The container exists before the depth is checked, so one refused as too deep stays in
      // the document, empty.
      case '[':
        *target = Json::array();
        if (limit.reached()) return DeserializationError::TooDeep;
        skip();
        return parseArray(target, limit.decrement());
      case '{':
        *target = Json::object();
        if (limit.reached()) return DeserializationError::TooDeep;
        skip();
        return parseObject(target, limit.decrement());
      case '"':
      case '\'': {
        std::string s;
        DeserializationError::Code err = parseString(s);
        if (err) return err;
        if (!res_->claim(0, stringCost(s.size()))) return DeserializationError::NoMemory;
        *target = std::move(s);
        return DeserializationError::Ok;
      }
      case 't':
        *target = true;
        return parseLiteral("true");
      case 'f':
        *target = false;
        return parseLiteral("false");
      case 'n':
        return parseLiteral("null");
      default:
        return parseNumberToken(target);
    }
  }

 private:
  DeserializationError::Code parseLiteral(const char* word) {
    for (const char* w = word; *w; ++w) {
      int c = peek();
      if (c == -1) return DeserializationError::IncompleteInput;
      if (c != static_cast<unsigned char>(*w)) return DeserializationError::InvalidInput;
      skip();
    }
    return DeserializationError::Ok;
  }

  DeserializationError::Code parseNumberToken(Json* target) {
    char token[kMaxNumberLength + 1];
    size_t n = 0;
    while (n < kMaxNumberLength) {
      int c = peek();
      if (c == -1 || !isNumberChar(static_cast<char>(c))) break;
      token[n++] = static_cast<char>(c);
      skip();
    }
    Json value;
    if (!parseNumber(token, n, value)) return DeserializationError::InvalidInput;
    if (!res_->claim(extraSlots(value), 0)) return DeserializationError::NoMemory;
    *target = value;
    return DeserializationError::Ok;
  }

  DeserializationError::Code parseArray(Json* target, DeserializationOption::NestingLimit limit) {
    ArrayStore* a = target->get_ptr<ArrayStore*>();
    skipSpaces();
    int c = peek();
    if (c == -1) return DeserializationError::IncompleteInput;
    if (c == ']') {
      skip();
      return DeserializationError::Ok;
    }
    for (;;) {
      if (!addElement(res_, *a)) return DeserializationError::NoMemory;
      DeserializationError::Code err = parseVariant(&a->back(), limit);
      if (err) return err;
      skipSpaces();
      c = peek();
      if (c == -1) return DeserializationError::IncompleteInput;
      skip();
      if (c == ']') return DeserializationError::Ok;
      if (c != ',') return DeserializationError::InvalidInput;
    }
  }

  DeserializationError::Code parseObject(Json* target, DeserializationOption::NestingLimit limit) {
    ObjectStore* o = target->get_ptr<ObjectStore*>();
    skipSpaces();
    int c = peek();
    if (c == -1) return DeserializationError::IncompleteInput;
    if (c == '}') {
      skip();
      return DeserializationError::Ok;
    }
    for (;;) {
      std::string key;
      DeserializationError::Code err = parseKey(key);
      if (err) return err;
      skipSpaces();
      c = peek();
      if (c == -1) return DeserializationError::IncompleteInput;
      if (c != ':') return DeserializationError::InvalidInput;
      skip();

      // A repeated key keeps its first place and takes the new value.
      size_t i = findMember(*o, key.data(), key.size());
      if (i != kNotFound) {
        Cost old = contentCost(memberAt(*o, i).second);
        res_->release(old.slots, old.stringBytes);
        memberAt(*o, i).second = nullptr;
      } else {
        i = addMember(res_, *o, key.data(), key.size());
        if (i == kNotFound) return DeserializationError::NoMemory;
      }
      err = parseVariant(&memberAt(*o, i).second, limit);
      if (err) return err;

      skipSpaces();
      c = peek();
      if (c == -1) return DeserializationError::IncompleteInput;
      skip();
      if (c == '}') return DeserializationError::Ok;
      if (c != ',') return DeserializationError::InvalidInput;
    }
  }

  // Unquoted keys are runs of 0-9, A-Z and '_' to 'z'.
  static bool canBeInNonQuotedString(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= '_' && c <= 'z');
  }

  DeserializationError::Code parseKey(std::string& key) {
    skipSpaces();
    int c = peek();
    if (c == -1) return DeserializationError::IncompleteInput;
    if (c == '"' || c == '\'') return parseString(key);
    if (!canBeInNonQuotedString(c)) return DeserializationError::InvalidInput;
    while (canBeInNonQuotedString(c = peek())) {
      key += static_cast<char>(c);
      skip();
      if (key.size() > kMaxStringLength) return noMemory();
    }
    return DeserializationError::Ok;
  }

  DeserializationError::Code noMemory() {
    res_->overflowed = true;
    return DeserializationError::NoMemory;
  }

  // A digit of a backslash-u escape is decoded by arithmetic, as the library does: below 'A' it
  // counts from '0', from 'A' on it ignores case and counts from 'A' as ten. So besides 0-9, A-F
  // and a-f, the characters
  // ':' to '?' read as 10 to 15 and '`' as 9; whatever lands outside 0-15 is refused.
  static int hexValue(int c) {
    int v = c < 'A' ? c - '0' : (c & ~0x20) - 'A' + 10;
    return v >= 0 && v <= 15 ? v : -1;
  }

  static void appendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Either quote delimits; raw control bytes and bytes >= 0x80 are taken as they are. A high
  // surrogate only takes effect through the low surrogate that follows it; alone it vanishes.
  DeserializationError::Code parseString(std::string& out) {
    int quote = peek();
    skip();
    uint32_t highSurrogate = 0;
    for (;;) {
      int c = peek();
      if (c == -1) return DeserializationError::IncompleteInput;
      skip();
      if (c == quote) return DeserializationError::Ok;
      if (c == '\\') {
        c = peek();
        if (c == -1) return DeserializationError::IncompleteInput;
        skip();
        switch (c) {
          case '"':
          case '\\':
          case '/':
          case '\'':
            out += static_cast<char>(c);
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            uint32_t unit = 0;
            for (int i = 0; i < 4; ++i) {
              int h = peek();
              if (h == -1) return DeserializationError::IncompleteInput;
              int v = hexValue(h);
              if (v < 0) return DeserializationError::InvalidInput;
              skip();
              unit = unit * 16 + static_cast<uint32_t>(v);
            }
            if (unit >= 0xD800 && unit < 0xDC00) {
              highSurrogate = unit & 0x3FF;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
              appendUtf8(out, 0x10000 + (highSurrogate << 10) + (unit & 0x3FF));
            } else {
              appendUtf8(out, unit);
            }
            break;
          }
          default:
            return DeserializationError::InvalidInput;
        }
      } else {
        out += static_cast<char>(c);
      }
      if (out.size() > kMaxStringLength) return noMemory();
    }
  }

  const char* p_;
  const char* end_;
  Resources* res_;
};

inline DeserializationError deserialize(JsonDocument& doc, const char* begin, const char* end,
                                        DeserializationOption::NestingLimit limit) {
  doc.clear();
  JsonParser parser(begin, end, doc.resources());
  parser.skipSpaces();
  if (parser.peek() == -1) return DeserializationError::EmptyInput;
  Json* root = doc.slotForWrite().get();
  DeserializationError::Code err = parser.parseVariant(root, limit);
  if (err) return err;
  // A number is only delimited by what follows it, so at the root it must end the input.
  if (root->is_number() && parser.peek() != -1) return DeserializationError::InvalidInput;
  return DeserializationError::Ok;
}

}  // namespace detail

inline DeserializationError deserializeJson(
    JsonDocument& doc, const char* input,
    DeserializationOption::NestingLimit limit = DeserializationOption::NestingLimit()) {
  return detail::deserialize(doc, input, nullptr, limit);
}

inline DeserializationError deserializeJson(
    JsonDocument& doc, const char* input, size_t size,
    DeserializationOption::NestingLimit limit = DeserializationOption::NestingLimit()) {
  return detail::deserialize(doc, input, input ? input + size : nullptr, limit);
}

template <typename TString>
detail::enable_if_t<detail::IsStringLike<TString>::value, DeserializationError> deserializeJson(
    JsonDocument& doc, const TString& input,
    DeserializationOption::NestingLimit limit = DeserializationOption::NestingLimit()) {
  const char* p = input.c_str();
  return detail::deserialize(doc, p, p ? p + input.length() : nullptr, limit);
}

}  // namespace ArduinoJson
