// JsonDocument: owns one tree and the memory accounting for it. It grows as needed; overflowed()
// reports that some allocation was refused since the last clear().
#pragma once

#include "ArduinoJson/Variant.hpp"

namespace ArduinoJson {

class JsonDocument : public detail::VariantWriter<JsonDocument> {
 public:
  JsonDocument() = default;
  JsonDocument(const JsonDocument& other) : root_(other.root_), res_(other.res_) {}
  JsonDocument(JsonDocument&& other) : root_(std::move(other.root_)), res_(other.res_) {
    other.clear();
  }
  template <typename T, typename = detail::enable_if_t<detail::IsSource<T>::value &&
                                                       !std::is_same<T, JsonDocument>::value>>
  JsonDocument(const T& src) {  // NOLINT: implicit, as in the library
    set(src);
  }

  JsonDocument& operator=(const JsonDocument& other) {
    if (this != &other) {
      root_ = other.root_;
      res_ = other.res_;
    }
    return *this;
  }
  JsonDocument& operator=(JsonDocument&& other) {
    if (this != &other) {
      root_ = std::move(other.root_);
      res_ = other.res_;
      other.clear();
    }
    return *this;
  }
  template <typename T>
  detail::enable_if_t<!std::is_same<T, JsonDocument>::value, JsonDocument&> operator=(
      const T& value) {
    set(value);
    return *this;
  }
  template <size_t N>
  JsonDocument& operator=(const char (&value)[N]) {
    set(static_cast<const char*>(value));
    return *this;
  }

  // Empties the document (root null), releases its memory and resets overflowed().
  void clear() {
    // A root object's members go first, where they are: the backing library would move each one
    // to a stack of its own before letting it go (which only deep trees need).
    if (detail::ObjectStore* o = root_.get_ptr<detail::ObjectStore*>()) o->clear();
    root_ = nullptr;
    res_.reset();
    if (detail::LinkedStrings* watcher = detail::linkedStrings()) watcher->cleared();
  }

  bool overflowed() const { return res_.overflowed; }

  // Clears the document, then makes the root an empty object or array.
  template <typename T>
  T to() {
    clear();
    return VariantWriter<JsonDocument>::to<T>();
  }

  // Memory is accounted exactly, so there is never slack to give back.
  void shrinkToFit() {}

  operator JsonVariant() { return JsonVariant(&res_, slotForWrite()); }
  operator JsonVariantConst() const { return JsonVariantConst(slotForRead()); }

  detail::Slot slotForRead() const { return detail::Slot::root(const_cast<detail::Json*>(&root_)); }
  detail::Slot slotForWrite() { return detail::Slot::root(&root_); }
  detail::Resources* resources() const { return const_cast<detail::Resources*>(&res_); }

 private:
  detail::Json root_;
  detail::Resources res_;
};

// Deprecated fixed-capacity documents of the previous major version: the capacity is ignored.
class [[deprecated("use JsonDocument instead")]] DynamicJsonDocument
    : public JsonDocument{public : explicit DynamicJsonDocument(size_t){}};

template <size_t N>
class [[deprecated("use JsonDocument instead")]] StaticJsonDocument : public JsonDocument{};

}  // namespace ArduinoJson
