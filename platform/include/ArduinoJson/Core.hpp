// Document storage and the memory model shared by every JSON handle.
//
// The tree itself is an nlohmann::basic_json over OrderedMap: objects keep their members in
// insertion order and a re-assigned key keeps its place, which is exactly what reports rely on.
// Everything the firmware can observe beyond that (grammar, errors, text forms, conversions) is
// implemented in the sibling headers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ArduinoJson/OrderedMap.hpp"

namespace ArduinoJson {
namespace detail {

using Json = nlohmann::basic_json<OrderedMap>;
using ObjectStore = Json::object_t;
using ArrayStore = Json::array_t;

// Members by position (operator[] of the map looks up a key):
inline ObjectStore::value_type& memberAt(ObjectStore& o, size_t i) {
  return o.member(i);
}
inline const ObjectStore::value_type& memberAt(const ObjectStore& o, size_t i) {
  return o.member(i);
}

// Memory is accounted the way the controller's allocator would spend it: 8-byte slots (one per
// value, two per object member, one more for a 64-bit integer or a double that a float cannot
// hold) plus one heap block per string longer than three bytes.
const size_t kSlotSize = 8;
const size_t kMaxSlots = 65535;         // slot ids are 16 bits wide on a 32-bit target
const size_t kMaxStringLength = 65535;  // string lengths are stored in 16 bits
const size_t kStringHeader = 8;
const size_t kInlineStringLength = 3;
// Keeps the byte arithmetic below far from size_t overflow on a 32-bit target.
const size_t kMaxStringBytesTotal = static_cast<size_t>(1) << 30;

inline size_t& allocationLimitRef() {
  static size_t limit = std::numeric_limits<size_t>::max();
  return limit;
}

struct Resources {
  size_t slots = 0;
  size_t stringBytes = 0;
  bool overflowed = false;

  size_t bytes() const { return slots * kSlotSize + stringBytes; }

  void reset() {
    slots = 0;
    stringBytes = 0;
    overflowed = false;
  }

  // Claims memory for new content; a refusal marks the document as overflowed (sticky until the
  // document is cleared).
  bool claim(size_t newSlots, size_t newStringBytes) {
    size_t limit = allocationLimitRef();
    bool ok = newSlots <= kMaxSlots - slots && newStringBytes <= kMaxStringBytesTotal &&
              (slots + newSlots) * kSlotSize + stringBytes + newStringBytes <= limit;
    if (!ok) {
      overflowed = true;
      return false;
    }
    slots += newSlots;
    stringBytes += newStringBytes;
    return true;
  }

  void release(size_t oldSlots, size_t oldStringBytes) {
    slots = oldSlots > slots ? 0 : slots - oldSlots;
    stringBytes = oldStringBytes > stringBytes ? 0 : stringBytes - oldStringBytes;
  }
};

inline size_t stringCost(size_t length) {
  return length <= kInlineStringLength ? 0 : kStringHeader + length + 1;
}

inline bool isFloatExact(double v) {
  if (v != v) return true;  // NaN: a float holds it
  if (v > 3.4028234663852886e38 || v < -3.4028234663852886e38) {
    return v == std::numeric_limits<double>::infinity() ||
           v == -std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(static_cast<float>(v)) == v;
}

// Slots beyond the value's own one: wide integers and doubles need a second slot.
inline size_t extraSlots(const Json& v) {
  if (const int64_t* i = v.get_ptr<const int64_t*>()) {
    return (*i < INT32_MIN || *i > INT32_MAX) ? 1 : 0;
  }
  if (const uint64_t* u = v.get_ptr<const uint64_t*>()) return *u > UINT32_MAX ? 1 : 0;
  if (const double* d = v.get_ptr<const double*>()) return isFloatExact(*d) ? 0 : 1;
  return 0;
}

struct Cost {
  size_t slots = 0;
  size_t stringBytes = 0;
};

// Cost of a value's content, excluding the slot that holds the value itself.
inline void addContentCost(const Json& v, Cost& c) {
  c.slots += extraSlots(v);
  if (const std::string* s = v.get_ptr<const std::string*>()) {
    c.stringBytes += stringCost(s->size());
  } else if (const ObjectStore* o = v.get_ptr<const ObjectStore*>()) {
    for (const auto& m : *o) {
      c.slots += 2;
      c.stringBytes += stringCost(m.first.size());
      addContentCost(m.second, c);
    }
  } else if (const ArrayStore* a = v.get_ptr<const ArrayStore*>()) {
    for (const auto& e : *a) {
      c.slots += 1;
      addContentCost(e, c);
    }
  }
}

inline Cost contentCost(const Json& v) {
  Cost c;
  addContentCost(v, c);
  return c;
}

// Longest string anywhere in the value; used to refuse strings the real storage cannot hold.
inline bool fitsStringLimits(const Json& v) {
  if (const std::string* s = v.get_ptr<const std::string*>()) return s->size() <= kMaxStringLength;
  if (const ObjectStore* o = v.get_ptr<const ObjectStore*>()) {
    for (const auto& m : *o) {
      if (m.first.size() > kMaxStringLength || !fitsStringLimits(m.second)) return false;
    }
  } else if (const ArrayStore* a = v.get_ptr<const ArrayStore*>()) {
    for (const auto& e : *a) {
      if (!fitsStringLimits(e)) return false;
    }
  }
  return true;
}

// Null, booleans and numbers: all they cost beyond their own slot is extraSlots().
inline bool isScalar(const Json& v) {
  return v.is_null() || v.is_boolean() || v.is_number();
}

// Replaces the content of `target` by `value`, or leaves null there when memory runs out.
inline bool assignValue(Resources* res, Json* target, Json&& value) {
  if (isScalar(*target) && isScalar(value)) {  // the common case, with nothing to walk
    res->release(extraSlots(*target), 0);
    if (!res->claim(extraSlots(value), 0)) {
      *target = nullptr;
      return false;
    }
    target->swap(value);
    return true;
  }
  Cost oldCost = contentCost(*target);
  res->release(oldCost.slots, oldCost.stringBytes);
  *target = nullptr;
  Cost newCost = contentCost(value);
  if (!fitsStringLimits(value)) {
    res->overflowed = true;
    return false;
  }
  if (!res->claim(newCost.slots, newCost.stringBytes)) return false;
  *target = std::move(value);
  return true;
}

const size_t kNotFound = ObjectStore::npos;

// Byte-exact key lookup (keys may hold NULs); kNotFound when absent.
inline size_t findMember(const ObjectStore& o, const char* key, size_t len) {
  return o.position(key, len);
}

// Appends a null member; returns its index or kNotFound when memory runs out.
inline size_t addMember(Resources* res, ObjectStore& o, const char* key, size_t len) {
  if (len > kMaxStringLength) {
    res->overflowed = true;
    return kNotFound;
  }
  if (!res->claim(2, stringCost(len))) return kNotFound;
  o.emplace_back(std::piecewise_construct, std::forward_as_tuple(key, len),
                 std::forward_as_tuple());
  return o.size() - 1;
}

inline bool addElement(Resources* res, ArrayStore& a) {
  if (!res->claim(1, 0)) return false;
  a.emplace_back();
  return true;
}

// A stable reference to one value of a document. Members and elements are addressed by their
// container and position rather than by address, so appending siblings (which may move the
// container's storage) does not invalidate a handle.
struct Slot {
  enum Kind : uint8_t { kNone, kRoot, kMember, kElement };

  Kind kind = kNone;
  void* owner = nullptr;
  size_t index = 0;

  Slot() = default;
  Slot(Kind k, void* o, size_t i) : kind(k), owner(o), index(i) {}

  static Slot root(Json* j) { return Slot(kRoot, j, 0); }

  Json* get() const {
    switch (kind) {
      case kRoot:
        return static_cast<Json*>(owner);
      case kMember: {
        ObjectStore* o = static_cast<ObjectStore*>(owner);
        return index < o->size() ? &memberAt(*o, index).second : nullptr;
      }
      case kElement: {
        ArrayStore* a = static_cast<ArrayStore*>(owner);
        return index < a->size() ? &(*a)[index] : nullptr;
      }
      default:
        return nullptr;
    }
  }
};

inline Slot memberSlot(const Json* container, const char* key, size_t len) {
  if (!container || !key) return Slot();
  const ObjectStore* o = container->get_ptr<const ObjectStore*>();
  if (!o) return Slot();
  size_t i = findMember(*o, key, len);
  if (i == kNotFound) return Slot();
  return Slot(Slot::kMember, const_cast<ObjectStore*>(o), i);
}

inline Slot elementSlot(const Json* container, size_t index) {
  if (!container) return Slot();
  const ArrayStore* a = container->get_ptr<const ArrayStore*>();
  if (!a || index >= a->size()) return Slot();
  return Slot(Slot::kElement, const_cast<ArrayStore*>(a), index);
}

// Finds or creates a member for writing. A null value becomes an empty object first; any other
// non-object value refuses the write without marking an overflow.
inline Slot memberSlotForWrite(Resources* res, Json* container, const char* key, size_t len) {
  if (!container || !key || !res) return Slot();
  if (container->is_null()) *container = Json::object();
  ObjectStore* o = container->get_ptr<ObjectStore*>();
  if (!o) return Slot();
  size_t i = findMember(*o, key, len);
  if (i == kNotFound) i = addMember(res, *o, key, len);
  if (i == kNotFound) return Slot();
  return Slot(Slot::kMember, o, i);
}

inline Slot elementSlotForWrite(Resources* res, Json* container, size_t index) {
  if (!container || !res) return Slot();
  if (container->is_null()) *container = Json::array();
  ArrayStore* a = container->get_ptr<ArrayStore*>();
  if (!a) return Slot();
  while (a->size() <= index) {
    if (!addElement(res, *a)) return Slot();
  }
  return Slot(Slot::kElement, a, index);
}

// Strings the library keeps by pointer rather than by copy up to release 7.2: a key or a value
// given as `const char*`. The host's tests may watch them (platform/host/json_links.h): each must
// still hold its text when its document is serialised.
class LinkedStrings {
 public:
  virtual ~LinkedStrings() {}
  virtual void kept(const char* s, size_t n) = 0;
  virtual void cleared() = 0;      // a document let go of what it kept
  virtual void serialising() = 0;  // a document is being written out
};
inline LinkedStrings*& linkedStrings() {
  static LinkedStrings* watcher = nullptr;
  return watcher;
}
inline void keptByPointer(const char* s) {
  if (LinkedStrings* w = linkedStrings()) w->kept(s, s ? strlen(s) : 0);
}

}  // namespace detail

// Host-side test hook: caps the memory (in the controller's bytes, see Core.hpp) that any single
// document may use, so tests can make allocations fail. Not part of the library's real API.
namespace memory_cap {
inline void setAllocationLimit(size_t bytes) {
  detail::allocationLimitRef() = bytes;
}
inline void clearAllocationLimit() {
  detail::allocationLimitRef() = std::numeric_limits<size_t>::max();
}
inline size_t allocationLimit() {
  return detail::allocationLimitRef();
}
}  // namespace memory_cap

}  // namespace ArduinoJson
