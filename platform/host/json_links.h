// Watches the strings a JSON document keeps by pointer (a key or value given as `const char*`,
// which ArduinoJson 7.0 to 7.2 do not copy): each must still hold its text when the document is
// serialised, or the controller would send whatever its storage holds by then. While an object
// of this class lives, the JSON stand-in reports to it.
#pragma once

#include <ArduinoJson.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace host {

class LinkedStringCheck : public ArduinoJson::detail::LinkedStrings {
 public:
  LinkedStringCheck() : previous_(ArduinoJson::detail::linkedStrings()) {
    ArduinoJson::detail::linkedStrings() = this;
  }
  ~LinkedStringCheck() override { ArduinoJson::detail::linkedStrings() = previous_; }
  LinkedStringCheck(const LinkedStringCheck&) = delete;
  LinkedStringCheck& operator=(const LinkedStringCheck&) = delete;

  void kept(const char* s, size_t n) override {
    if (s) kept_.push_back({s, std::string(s, n)});
  }
  void cleared() override { kept_.clear(); }
  void serialising() override {
    ++serialisations_;
    for (const Kept& k : kept_) {
      if (std::memcmp(k.where, k.text.data(), k.text.size()) != 0 || k.where[k.text.size()] != 0)
        stale_.push_back(k.text + " now reads " + std::string(k.where, k.text.size()));
    }
  }

  // Strings kept by the document being built (since it was last cleared).
  size_t keptCount() const { return kept_.size(); }
  size_t serialisations() const { return serialisations_; }
  // For each string that no longer held its text at a serialisation: "<text> now reads <bytes>".
  const std::vector<std::string>& stale() const { return stale_; }

 private:
  struct Kept {
    const char* where;
    std::string text;
  };
  ArduinoJson::detail::LinkedStrings* previous_;
  std::vector<Kept> kept_;
  std::vector<std::string> stale_;
  size_t serialisations_ = 0;
};

}  // namespace host
