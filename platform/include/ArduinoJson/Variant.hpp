// Handles on document values: JsonVariant(Const), JsonObject(Const), JsonArray(Const), the
// doc["key"] / doc[index] proxies, and the is<T>() / as<T>() / set() conversions.
#pragma once

#include <float.h>

#include <algorithm>

#include <type_traits>

#include "ArduinoJson/Core.hpp"
#include "ArduinoJson/Numbers.hpp"

namespace ArduinoJson {

// Gives typed access to JSON values in a document through small handles that name a place instead
// of owning the value. A read takes a Slot from slotForRead(), pairs it with its Resources in a
// View and passes that to the Converter picked by the requested type. A write asks slotForWrite()
// for the place, builds a new value with toJson and hands both to assignValue. Proxies repeat that
// walk through their upstream whenever they are read or written, so a subscript alone changes
// nothing. A missing value travels as an empty slot, and a handle without Resources refuses set()
// and add().
class JsonDocument;
class JsonVariant;
class JsonVariantConst;
class JsonObject;
class JsonObjectConst;
class JsonArray;
class JsonArrayConst;

namespace detail {

// Every type that designates a value (variants, proxies, documents, object/array handles).
struct SourceTag {};
// The subset with the variant interface (is/as/set/operator[]).
struct VariantTag : SourceTag {};

// std::is_base_of needs a complete class to answer, so this may be asked about a handle type only
// where its definition has been seen; the forward declarations above are not enough.
template <typename T>
struct IsSource : std::is_base_of<SourceTag, T> {};

template <bool B, typename T = void>
using enable_if_t = typename std::enable_if<B, T>::type;

// String-like classes: std::string, the Arduino String, JsonString.
template <typename T, typename = void>
struct IsStringLike : std::false_type {};
// Chosen by shape, not by name: the class needs a c_str() that converts to const char* and an
// integral length(). JsonString passes this test as well, so it works as a key, as a value to
// store and in comparisons.
template <typename T>
struct IsStringLike<
    T, enable_if_t<
           std::is_class<T>::value &&
           std::is_convertible<decltype(std::declval<const T&>().c_str()), const char*>::value &&
           std::is_integral<decltype(std::declval<const T&>().length())>::value>> : std::true_type {
};

// What a Converter receives. Converters to plain values use only data(), but those that return a
// writable handle need the Resources too, since the new handle must be able to account for its own
// writes.
struct View {
  Slot slot;
  Resources* res = nullptr;
  View() = default;
  View(Slot s, Resources* r) : slot(s), res(r) {}
  const Json* data() const { return slot.get(); }
};

std::string toJsonText(const Json* value);  // Serialize.hpp

// A floating value becomes an integer only when the value itself lies within the target's range;
// then it is truncated toward zero. Anything else, NaN included, gives 0: 2147483647.5 is outside
// int32_t even though its truncation is not. The range test is exact: a 64-bit bound the double
// cannot hold (2^63 - 1 rounds up to 2^63) is tested as "below 2^63".
template <typename T>
inline T doubleToInteger(double d) {
  // For uint8_t the bounds are 0 and 255: 254.9 passes and is cut to 254, while 255.5 and -0.5
  // fail and give 0. The test has to come before the cast, because converting a double outside the
  // target's range is undefined behaviour. NaN fails the first comparison.
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  // Compares value bits: int32_t has 31, which a double's 53 can hold, so its upper bound is
  // inclusive. int64_t has 63, so hi has been rounded up to 9223372036854775808, itself one too
  // large, and must be excluded.
  const bool hiExact = std::numeric_limits<T>::digits <= std::numeric_limits<double>::digits;
  if (!(d >= lo && (hiExact ? d <= hi : d < hi))) return 0;
  return static_cast<T>(d);  // truncates toward zero
}

// Tells whether a stored integer can be held by T without change. Values that are not integers
// give false, even a floating 3.0, and this is what makes is<int>() strict about the stored kind.
template <typename T>
inline bool integerFits(const Json& j) {
  // Unsigned must be asked first: get_ptr for int64_t also answers for values stored as unsigned.
  // With the order reversed, 18446744073709551615 would be read as -1 and judged as a negative
  // number.
  if (const uint64_t* u = j.get_ptr<const uint64_t*>()) {
    return *u <= static_cast<uint64_t>(std::numeric_limits<T>::max());
  }
  if (const int64_t* i = j.get_ptr<const int64_t*>()) {
    // Negative values are compared as signed and the others as unsigned. Mixing them would turn -1
    // into 2^64 - 1 during the comparison.
    if (*i < 0) {
      return std::numeric_limits<T>::is_signed &&
             *i >= static_cast<int64_t>(std::numeric_limits<T>::min());
    }
    return static_cast<uint64_t>(*i) <= static_cast<uint64_t>(std::numeric_limits<T>::max());
  }
  return false;
}

// Converts any stored value to an integer, with 0 standing for everything that has no answer: a
// missing value, null, an object, an array or a number out of range. The caller cannot tell these
// from a real 0 except through is<T>().
template <typename T>
inline T jsonToInteger(const Json* p) {
  if (!p) return 0;
  if (const uint64_t* u = p->get_ptr<const uint64_t*>()) {
    // Out of range gives 0 instead of wrapping: 300 read as uint8_t is 0, not 44.
    return integerFits<T>(*p) ? static_cast<T>(*u) : 0;
  }
  if (const int64_t* i = p->get_ptr<const int64_t*>()) {
    return integerFits<T>(*p) ? static_cast<T>(*i) : 0;
  }
  if (const double* d = p->get_ptr<const double*>()) return doubleToInteger<T>(*d);
  if (const bool* b = p->get_ptr<const bool*>()) return *b ? 1 : 0;
  if (const std::string* s = p->get_ptr<const std::string*>()) {
    Json n;  // the text up to its first NUL, as the library reads a C string
    // The recursion is one level deep, because parseNumber leaves a number in n and never a
    // string. "1e2" becomes 100 and then passes the same range rules as a stored number; "12abc"
    // is refused as a whole and gives 0.
    return parseNumber(s->c_str(), strlen(s->c_str()), n) ? jsonToInteger<T>(&n) : 0;
  }
  return 0;
}

// The floating counterpart of jsonToInteger, with the same fallbacks to 0. Integers beyond 2^53
// may be rounded here, which is why jsonToFloat reads stored integers itself.
inline double jsonToDouble(const Json* p) {
  if (!p) return 0;
  if (const double* d = p->get_ptr<const double*>()) return *d;
  if (const uint64_t* u = p->get_ptr<const uint64_t*>()) return static_cast<double>(*u);
  if (const int64_t* i = p->get_ptr<const int64_t*>()) return static_cast<double>(*i);
  if (const bool* b = p->get_ptr<const bool*>()) return *b ? 1 : 0;
  if (const std::string* s = p->get_ptr<const std::string*>()) {
    Json n;  // the text up to its first NUL, as the library reads a C string
    return parseNumber(s->c_str(), strlen(s->c_str()), n) ? jsonToDouble(&n) : 0;
  }
  return 0;
}

// Rounds to the nearest float as the FPU does: beyond FLT_MAX a double still gives FLT_MAX up to
// half a float step above it (2^128 - 2^103, where the tie goes to the even neighbour, infinity),
// and infinity from there on.
inline float narrowToFloat(double d) {
  const double overflowEdge = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // The limits are tested by hand because converting a double beyond the float range is undefined
  // behaviour in C++. The order matters: values from the edge on become infinity first, so the
  // FLT_MAX tests below only see the half step between.
  if (d >= overflowEdge) return std::numeric_limits<float>::infinity();
  if (d <= -overflowEdge) return -std::numeric_limits<float>::infinity();
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  // NaN also arrives here, since every comparison above is false for it, and it stays NaN.
  return static_cast<float>(d);
}

inline bool jsonToBool(const Json* p) {
  if (!p || p->is_null()) return false;
  if (const bool* b = p->get_ptr<const bool*>()) return *b;
  // Both 0.0 and -0.0 are false; NaN differs from 0 and so counts as true.
  if (p->is_number()) return jsonToDouble(p) != 0;
  return true;  // strings (even "" and "false"), objects, arrays
}

// Left undefined on purpose of the lookup: as<T>() or is<T>() with a type that matches no
// specialization below fails to compile. The specializations must therefore not overlap, which is
// what their conditions ensure.
template <typename T, typename = void>
struct Converter;

// bool is an integral type too, so the integer specialization excludes it. Reading goes by truth
// and not by range: 300 is true, and so is the text "false".
template <>
struct Converter<bool> {
  static bool fromJson(View v) { return jsonToBool(v.data()); }
  static bool checkJson(View v) { return v.data() && v.data()->is_boolean(); }
};

template <typename T>
struct Converter<T, enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value>> {
  static T fromJson(View v) { return jsonToInteger<T>(v.data()); }
  // Stricter than fromJson: a stored 3.7 can be read as the int 3, yet is<int>() is false for it,
  // as it is for the text "3" and for an integer too large for T.
  static bool checkJson(View v) {
    const Json* p = v.data();
    return p && (p->is_number_integer()) && integerFits<T>(*p);
  }
};

// A float straight from the stored value: a 64-bit integer rounded once, to the float (through a
// double it could be rounded twice and land on the other neighbour).
inline float jsonToFloat(const Json* p) {
  if (p) {
    // Take 2^60 + 2^36 + 1. Floats near it are 2^37 apart, so it lies just above a midpoint and
    // rounds up to 2^60 + 2^37. A double would first drop the final 1, leaving an exact tie that
    // goes to the even neighbour, 2^60.
    if (const uint64_t* u = p->get_ptr<const uint64_t*>()) return static_cast<float>(*u);
    if (const int64_t* i = p->get_ptr<const int64_t*>()) return static_cast<float>(*i);
    if (const std::string* s = p->get_ptr<const std::string*>()) {
      Json n;  // the text up to its first NUL, as the library reads a C string
      return parseNumber(s->c_str(), strlen(s->c_str()), n) ? jsonToFloat(&n) : 0;
    }
  }
  // Floating values, booleans, null and a missing value come through here; for the last two
  // jsonToDouble supplies 0.
  return narrowToFloat(jsonToDouble(p));
}

template <typename T>
struct Converter<T, enable_if_t<std::is_floating_point<T>::value>> {
  static T fromJson(View v) {
    // float takes its own path to keep the single rounding of jsonToFloat; double and long double
    // go through jsonToDouble.
    return std::is_same<T, float>::value ? static_cast<T>(jsonToFloat(v.data()))
                                         : static_cast<T>(jsonToDouble(v.data()));
  }
  // Integers count as well, so is<float>() is true for a stored 5, while is<int>() is false for a
  // stored 5.0.
  static bool checkJson(View v) { return v.data() && v.data()->is_number(); }
};

template <>
struct Converter<const char*> {
  // The pointer leads into the stored string, so it is good only while that value stays unchanged
  // and in place. A value that is not a string gives nullptr and is not turned into text, unlike
  // the std::string conversion below.
  static const char* fromJson(View v) {
    const Json* p = v.data();
    const std::string* s = p ? p->get_ptr<const std::string*>() : nullptr;
    return s ? s->c_str() : nullptr;
  }
  static bool checkJson(View v) { return v.data() && v.data()->is_string(); }
};

template <>
struct Converter<std::string> {
  // A string is returned as its bare characters, without quotes and with any NULs it holds. Other
  // values go through toJsonText, so an array can be fetched as its JSON text even though
  // is<std::string>() is false for it.
  static std::string fromJson(View v) {
    const Json* p = v.data();
    const std::string* s = p ? p->get_ptr<const std::string*>() : nullptr;
    return s ? *s : toJsonText(p);
  }
  static bool checkJson(View v) { return v.data() && v.data()->is_string(); }
};

// Other string classes (the Arduino String): built from the text; embedded NULs cut it short.
template <typename T>
struct Converter<T, enable_if_t<std::is_class<T>::value && !IsSource<T>::value &&
                                !std::is_same<T, std::string>::value &&
                                std::is_constructible<T, const char*>::value>> {
  static T fromJson(View v) { return T(Converter<std::string>::fromJson(v).c_str()); }
  static bool checkJson(View v) { return v.data() && v.data()->is_string(); }
};

template <typename TDerived>
class VariantReader;
template <typename TDerived>
class VariantWriter;
template <typename TUpstream>
class MemberProxy;
template <typename TUpstream>
class ElementProxy;

// Proxies keep a reference to a document and a copy of any other upstream handle.
template <typename T>
struct ProxyUpstream {
  using type = T;
};
template <>
struct ProxyUpstream<JsonDocument> {
  using type = JsonDocument&;
};

struct KeyRef {
  const char* data;
  size_t size;
};

// A null key keeps its null data pointer, which is how a later lookup tells "no key" from the
// empty key "".
inline KeyRef keyOf(const char* s) {
  return KeyRef{s, s ? strlen(s) : 0};
}
template <typename T>
inline KeyRef keyOf(const T& s) {
  return KeyRef{s.c_str(), s.c_str() ? static_cast<size_t>(s.length()) : 0};
}

// Value assignment: builds the new value, then swaps it in under the memory model. The builders
// return the value made in place: assigning a temporary would cost the backing library a move and
// two more teardowns per write.
inline Json toJson(bool v) {
  return Json(v);
}
// Signed and unsigned sources stay distinct in the store. set(5) keeps an int64_t, while the text
// "5" parses to a uint64_t, so every reader of integers must be ready to meet a non-negative value
// in either form.
template <typename T>
inline enable_if_t<
    std::is_integral<T>::value && !std::is_same<T, bool>::value && std::is_signed<T>::value, Json>
toJson(T v) {
  return Json(static_cast<int64_t>(v));
}
template <typename T>
inline enable_if_t<
    std::is_integral<T>::value && !std::is_same<T, bool>::value && !std::is_signed<T>::value, Json>
toJson(T v) {
  return Json(static_cast<uint64_t>(v));
}
// A float is widened without change: 0.1f is kept as about 0.100000001490116. Since that is still
// exactly a float, writeFloat gives it 6 decimals and prints 0.1.
template <typename T>
inline enable_if_t<std::is_floating_point<T>::value, Json> toJson(T v) {
  return Json(static_cast<double>(v));
}
inline Json toJson(const char* s) {
  // A null pointer is stored as JSON null. Otherwise the text is copied up to its first NUL;
  // string objects go through the overloads that take a length and keep embedded NULs.
  return s ? Json(std::string(s)) : Json();
}
inline Json toJson(char* s) {
  return toJson(static_cast<const char*>(s));
}
// Without this overload a literal nullptr would fit both pointer overloads equally well and the
// call would be ambiguous.
inline Json toJson(std::nullptr_t) {
  return Json();
}
inline Json toJson(const std::string& s) {
  return Json(s);
}
template <typename T>
inline enable_if_t<IsStringLike<T>::value && !std::is_same<T, std::string>::value, Json> toJson(
    const T& s) {
  return s.c_str() ? Json(std::string(s.c_str(), static_cast<size_t>(s.length()))) : Json();
}
// Copies the source's value, nested content included, so that the source and the target share
// nothing afterwards. An unbound source becomes null.
template <typename T>
inline enable_if_t<IsSource<T>::value, Json> toJson(const T& src) {
  const Json* p = src.slotForRead().get();
  return p ? Json(*p) : Json();
}

template <typename T>
inline bool storeValue(Resources* res, Slot slot, const T& value) {
  // The target was located by the caller before this point, and a proxy given as value is resolved
  // only in toJson below. For doc["a"] = doc["b"] the place for "a" is therefore made ready first,
  // and "b" is looked up in the document as it is then.
  Json* target = slot.get();
  // An empty slot means that the place could not be found or made; missing Resources mean a
  // read-only origin. Either way nothing is changed and the caller gets false.
  if (!target || !res) return false;
  return assignValue(res, target, toJson(value));
}

// Equality used by operator==: type-aware, as the library compares.
inline bool jsonEquals(const Json* p, const char* s) {
  // A null pointer equals both a JSON null and a value that is not there. An empty string is
  // neither, so "" matches only a stored empty string.
  if (!s) return !p || p->is_null();
  const std::string* str = p ? p->get_ptr<const std::string*>() : nullptr;
  return str && *str == s;
}
template <typename T>
inline enable_if_t<IsStringLike<T>::value, bool> jsonEquals(const Json* p, const T& s) {
  const std::string* str = p ? p->get_ptr<const std::string*>() : nullptr;
  // Lengths are compared first, so memcmp stays within both texts and embedded NULs take part. A
  // string object whose c_str() is null equals nothing here, not even JSON null.
  return str && s.c_str() && str->size() == static_cast<size_t>(s.length()) &&
         memcmp(str->data(), s.c_str(), str->size()) == 0;
}
inline bool jsonEquals(const Json* p, std::nullptr_t) {
  return !p || p->is_null();
}
inline bool jsonEquals(const Json* p, bool b) {
  if (!p) return false;
  if (const bool* v = p->get_ptr<const bool*>()) return *v == b;
  // A number equals true only when it is exactly 1 and false only when it is 0. A stored 2 equals
  // neither, although as<bool>() reads it as true.
  return p->is_number() && jsonToDouble(p) == (b ? 1.0 : 0.0);
}
// Compares by value across integer signedness without wrapping, and in double as soon as either
// side is floating. Strings are not parsed here: the text "5" does not equal 5, although as<int>()
// gives 5 for it.
template <typename T>
inline enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, bool> jsonEquals(
    const Json* p, T n) {
  if (!p) return false;
  if (const uint64_t* u = p->get_ptr<const uint64_t*>()) {
    if (std::is_floating_point<T>::value) return static_cast<double>(*u) == static_cast<double>(n);
    // The sign test protects the cast: -1 would become 2^64 - 1 and equal a stored
    // 18446744073709551615.
    return n >= 0 && *u == static_cast<uint64_t>(n);
  }
  if (const int64_t* i = p->get_ptr<const int64_t*>()) {
    if (std::is_floating_point<T>::value) return static_cast<double>(*i) == static_cast<double>(n);
    // An unsigned operand can never equal a negative value, so it is ruled out before the cast,
    // which would turn a large unsigned number negative.
    if (*i < 0) return std::is_signed<T>::value && static_cast<int64_t>(n) == *i;
    return n >= 0 && static_cast<uint64_t>(*i) == static_cast<uint64_t>(n);
  }
  if (p->is_number_float() || p->is_boolean()) {
    return jsonToDouble(p) == static_cast<double>(n);
  }
  return false;
}

template <typename T>
inline enable_if_t<std::is_signed<T>::value, bool> isNegative(T v) {
  return v < 0;
}
template <typename T>
inline enable_if_t<!std::is_signed<T>::value, bool> isNegative(T) {
  return false;
}

// Out-of-range index used for negative ones: never found, never created.
template <typename T>
inline size_t toIndex(T v) {
  return isNegative(v) ? static_cast<size_t>(-1) : static_cast<size_t>(v);
}

template <typename T>
struct DefaultValue {
  using type = T;
};
// A literal fallback such as "none" deduces as char[5], and an array can be neither returned nor
// converted to. It is treated as const char*, which also makes the type test ask for a string.
template <size_t N>
struct DefaultValue<char[N]> {
  using type = const char*;
};
template <>
struct DefaultValue<char*> {
  using type = const char*;
};

// Read operations shared by every variant-like handle. TDerived provides slotForRead() and
// resources().
template <typename TDerived>
class VariantReader : public VariantTag {
 public:
  // Never fails: a value of another kind is converted or replaced by that type's empty result.
  // Callers that must notice a mismatch ask is<T>() first.
  template <typename T>
  T as() const {
    return Converter<T>::fromJson(view());
  }

  template <typename T>
  bool is() const {
    return Converter<T>::checkJson(view());
  }

  bool isNull() const {
    const Json* p = data();
    return !p || p->is_null();
  }
  bool isUnbound() const { return !data(); }

  // Counts members or elements. A string gives 0, not its length, and so do numbers, null and a
  // missing value.
  size_t size() const {
    const Json* p = data();
    return p && (p->is_object() || p->is_array()) ? p->size() : 0;
  }

  size_t nesting() const { return depthOf(data()); }

  // The handle's own type is excluded so that copying a handle remains a plain copy and is not
  // routed through as<T>(). JsonDocument is excluded too, so it never gets its value from this
  // operator.
  template <typename T, typename = enable_if_t<!std::is_same<T, JsonDocument>::value &&
                                               !std::is_base_of<TDerived, T>::value>>
  operator T() const {  // NOLINT: implicit conversion mirrors the library
    return as<T>();
  }

  JsonVariantConst operator[](const char* key) const;
  // A writable char array as key: an exact match, so that the built-in subscript (through the
  // implicit conversion to an integer) never competes, as with the library's own overload.
  JsonVariantConst operator[](char* key) const;
  template <typename TString, typename = enable_if_t<IsStringLike<TString>::value>>
  JsonVariantConst operator[](const TString& key) const;
  template <typename TIndex, typename = enable_if_t<std::is_integral<TIndex>::value>,
            typename = void>
  JsonVariantConst operator[](TIndex index) const;

  [[deprecated("use obj[\"key\"].is<T>() instead")]] bool containsKey(const char* key) const {
    // Tells a missing member from one that holds null: the slot is non-empty for a null member,
    // while isNull() is true in both cases.
    return memberSlot(data(), key, key ? strlen(key) : 0).get() != nullptr;
  }

  template <typename T>
  enable_if_t<!IsSource<T>::value, bool> operator==(const T& rhs) const {
    return jsonEquals(data(), rhs);
  }
  template <typename T>
  enable_if_t<!IsSource<T>::value, bool> operator!=(const T& rhs) const {
    return !(*this == rhs);
  }

  // value | fallback: the value when it has the fallback's type, else the fallback.
  template <typename T>
  enable_if_t<!IsSource<T>::value, typename DefaultValue<T>::type> operator|(
      const T& fallback) const {
    using R = typename DefaultValue<T>::type;
    // The test is is<R>() and not mere convertibility. With an int fallback of 5, a stored 3.7 or
    // "3" gives 5, and with a uint8_t fallback a stored 300 gives the fallback instead of a
    // wrapped value.
    return is<R>() ? as<R>() : R(fallback);
  }

  View view() const {
    const TDerived& self = static_cast<const TDerived&>(*this);
    return View(self.slotForRead(), self.resources());
  }

 protected:
  const Json* data() const { return static_cast<const TDerived&>(*this).slotForRead().get(); }

  // Counts container levels: a scalar or a missing value is 0, [] is 1 and [[1]] is 2. It visits
  // the whole subtree and recurses once per level, so its cost grows with the content and its
  // stack use with the depth.
  static size_t depthOf(const Json* p) {
    if (!p || !(p->is_object() || p->is_array())) return 0;
    size_t deepest = 0;
    if (const ObjectStore* o = p->get_ptr<const ObjectStore*>()) {
      for (const auto& m : *o) deepest = std::max(deepest, depthOf(&m.second));
    } else {
      for (const auto& e : *p->get_ptr<const ArrayStore*>())
        deepest = std::max(deepest, depthOf(&e));
    }
    return deepest + 1;
  }
};

// A value given as `const char*` (not `char*`, nor a string object) is kept by pointer.
template <typename T>
inline void noteLinked(const T&) {}
inline void noteLinked(const char* const& s) {
  keptByPointer(s);
}

template <typename TDerived>
class VariantWriter : public VariantReader<TDerived> {
  using Up = typename ProxyUpstream<TDerived>::type;

 public:
  template <typename T>
  bool set(const T& value) {
    noteLinked(value);
    return storeValue(self().resources(), self().slotForWrite(), value);
  }
  // A char array is read as text up to its first NUL, not as N characters: a char[16] holding "ab"
  // stores two characters. This overload is more specialized than the one above, so arrays never
  // reach that one.
  template <size_t N>
  bool set(const char (&value)[N]) {
    return storeValue(self().resources(), self().slotForWrite(), static_cast<const char*>(value));
  }

  // Replaces the value by an empty object or array and returns a handle on it.
  template <typename T>
  T to();

  template <typename T>
  enable_if_t<!std::is_same<T, JsonObject>::value && !std::is_same<T, JsonArray>::value, bool> add(
      const T& value) {
    noteLinked(value);
    // The new element exists before the value is stored in it. If no element could be made, the
    // slot is empty and storeValue returns false.
    return storeValue(self().resources(), appendSlot(), value);
  }
  template <size_t N>
  bool add(const char (&value)[N]) {
    return storeValue(self().resources(), appendSlot(), static_cast<const char*>(value));
  }
  template <typename T>
  enable_if_t<std::is_same<T, JsonObject>::value || std::is_same<T, JsonArray>::value, T> add();

  void remove(const char* key) { removeMember(keyOf(key)); }
  template <typename TString>
  enable_if_t<IsStringLike<TString>::value> remove(const TString& key) {
    removeMember(keyOf(key));
  }
  template <typename TIndex>
  enable_if_t<std::is_integral<TIndex>::value> remove(TIndex index) {
    // Uses the read path, so trying to remove from something that does not exist creates nothing
    // on the way. A negative index becomes the largest size_t in toIndex and is stopped by the
    // bounds test.
    Json* p = self().slotForRead().get();
    ArrayStore* a = p ? p->template get_ptr<ArrayStore*>() : nullptr;
    size_t i = toIndex(index);
    if (!a || i >= a->size()) return;
    // The accounting comes first because it has to measure the value, which erase destroys. An
    // element takes one slot in addition to its content.
    releaseSlotAndContent(1, 0, (*a)[i]);
    a->erase(a->begin() + static_cast<std::ptrdiff_t>(i));
  }

  using VariantReader<TDerived>::operator[];
  MemberProxy<Up> operator[](const char* key) {
    KeyRef k = keyOf(key);
    // The final true hands on the fact that the key came as const char*; the char* and
    // string-object overloads below leave it out, so their keys count as copied.
    return MemberProxy<Up>(self(), k.data, k.size, true);
  }
  MemberProxy<Up> operator[](char* key) {
    KeyRef k = keyOf(static_cast<const char*>(key));
    return MemberProxy<Up>(self(), k.data, k.size);
  }
  template <typename TString, typename = enable_if_t<IsStringLike<TString>::value>>
  MemberProxy<Up> operator[](const TString& key) {
    KeyRef k = keyOf(key);
    return MemberProxy<Up>(self(), k.data, k.size);
  }
  template <typename TIndex, typename = enable_if_t<std::is_integral<TIndex>::value>,
            typename = void>
  ElementProxy<Up> operator[](TIndex index) {
    return ElementProxy<Up>(self(), toIndex(index));
  }

 private:
  TDerived& self() { return static_cast<TDerived&>(*this); }

  // Makes room for one more element and returns its slot, or an empty one. The upstream's writable
  // slot is asked for first, so adding through a proxy also prepares the containers above it.
  Slot appendSlot() {
    Resources* res = self().resources();
    Json* p = self().slotForWrite().get();
    if (!p || !res) return Slot();
    // Only null turns into an array by itself. A number, string or object already there is kept,
    // and the append is refused by the test below.
    if (p->is_null()) *p = Json::array();
    ArrayStore* a = p->template get_ptr<ArrayStore*>();
    if (!a || !addElement(res, *a)) return Slot();
    return Slot(Slot::kElement, a, a->size() - 1);
  }

  void releaseSlotAndContent(size_t slots, size_t stringBytes, const Json& value) {
    Resources* res = self().resources();
    if (!res) return;
    Cost c = contentCost(value);
    res->release(slots + c.slots, stringBytes + c.stringBytes);
  }

  // Counterpart of remove(index) for objects. It looks the key up by pointer and length, so keys
  // with embedded NULs work; a null or unknown key leaves the object as it is.
  void removeMember(KeyRef key) {
    Json* p = self().slotForRead().get();
    ObjectStore* o = p ? p->template get_ptr<ObjectStore*>() : nullptr;
    if (!o || !key.data) return;
    size_t i = findMember(*o, key.data, key.size);
    if (i == kNotFound) return;
    // A member takes two slots, against one for an element, plus the cost of its key text.
    // Removing a member with the key "abc" thus gives back 2 slots and stringCost(3), together
    // with whatever its value held.
    releaseSlotAndContent(2, stringCost(key.size), memberAt(*o, i).second);
    o->erase(o->begin() + static_cast<std::ptrdiff_t>(i));
  }
};

// A proxy's own copy of its key (the caller's text may not outlive the proxy). Keys are nearly
// always short: those stay inside the proxy, with no allocation.
class KeyCopy {
 public:
  // Up to 48 bytes go to the inline buffer, and 49 or more to the string. No terminator is added
  // inline, so readers must use size() and not treat data() as a C string.
  KeyCopy(const char* s, size_t n) : size_(n) {
    if (n <= kInline) {
      if (n) memcpy(inline_, s, n);
    } else {
      long_.assign(s, n);
    }
  }
  // The address is worked out on each call and not stored. That is what lets the default copy
  // work: a stored pointer would still lead into the proxy that was copied from.
  const char* data() const { return size_ <= kInline ? inline_ : long_.data(); }
  size_t size() const { return size_; }

 private:
  static const size_t kInline = 48;
  size_t size_;
  char inline_[kInline];
  std::string long_;
};

template <typename TUpstream>
class MemberProxy : public VariantWriter<MemberProxy<TUpstream>> {
 public:
  // `linked`: the key came as `const char*`, which the library keeps by pointer.
  MemberProxy(TUpstream upstream, const char* key, size_t len, bool linked = false)
      : upstream_(upstream),
        key_(key ? key : "", key ? len : 0),
        valid_(key != nullptr),
        linked_(linked ? key : nullptr) {}
  MemberProxy(const MemberProxy&) = default;

  // Needed besides the template, which is never used for copy assignment. The value is copied, so
  // doc["a"] = doc["b"] writes into "a" and does not make the left proxy refer to "b".
  MemberProxy& operator=(const MemberProxy& src) {
    this->set(src);
    return *this;
  }
  template <typename T>
  MemberProxy& operator=(const T& value) {
    this->set(value);
    return *this;
  }
  template <size_t N>
  MemberProxy& operator=(const char (&value)[N]) {
    this->set(static_cast<const char*>(value));
    return *this;
  }

  Slot slotForRead() const {
    if (!valid_) return Slot();
    // Looked up anew on each call, so the proxy sees changes made since it was created. Only read
    // lookups are used along the whole chain, and testing a path leaves the document as it was.
    return memberSlot(upstream_.slotForRead().get(), key_.data(), key_.size());
  }
  Slot slotForWrite() {
    if (!valid_) return Slot();
    // The original pointer is reported only when something is written, while lookups use the
    // proxy's own copy. A const char* key must therefore still be valid at the time of the write.
    if (linked_) keptByPointer(linked_);
    // The upstream prepares its own place first: for doc["a"]["b"] = 1 the slot of "a" is obtained
    // before "b" is looked for inside it.
    return memberSlotForWrite(resources(), upstream_.slotForWrite().get(), key_.data(),
                              key_.size());
  }
  Resources* resources() const { return upstream_.resources(); }

 private:
  TUpstream upstream_;
  KeyCopy key_;
  bool valid_;
  const char* linked_;
};

template <typename TUpstream>
class ElementProxy : public VariantWriter<ElementProxy<TUpstream>> {
 public:
  ElementProxy(TUpstream upstream, size_t index) : upstream_(upstream), index_(index) {}
  ElementProxy(const ElementProxy&) = default;

  ElementProxy& operator=(const ElementProxy& src) {
    this->set(src);
    return *this;
  }
  template <typename T>
  ElementProxy& operator=(const T& value) {
    this->set(value);
    return *this;
  }
  template <size_t N>
  ElementProxy& operator=(const char (&value)[N]) {
    this->set(static_cast<const char*>(value));
    return *this;
  }

  Slot slotForRead() const { return elementSlot(upstream_.slotForRead().get(), index_); }
  Slot slotForWrite() {
    // Tested before the upstream is touched, so a refused index does not prepare the containers
    // above it. A negative index arrives here as the largest size_t.
    if (index_ >= kMaxSlots) return Slot();
    return elementSlotForWrite(resources(), upstream_.slotForWrite().get(), index_);
  }
  Resources* resources() const { return upstream_.resources(); }

 private:
  TUpstream upstream_;
  size_t index_;
};

}  // namespace detail

// A string inside a document (pointer and length; may hold NULs).
class JsonString {
 public:
  JsonString() : data_(nullptr), size_(0) {}
  JsonString(const char* s) : data_(s), size_(s ? strlen(s) : 0) {}  // NOLINT
  JsonString(const char* s, size_t n) : data_(s), size_(n) {}

  const char* c_str() const { return data_; }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool isNull() const { return !data_; }
  explicit operator bool() const { return data_ != nullptr; }

  friend bool operator==(const JsonString& a, const JsonString& b) {
    // Null equals only null. The empty string has a pointer and therefore differs from it, even
    // though both have size 0.
    if (!a.data_ || !b.data_) return a.data_ == b.data_;
    return a.size_ == b.size_ && memcmp(a.data_, b.data_, a.size_) == 0;
  }
  friend bool operator!=(const JsonString& a, const JsonString& b) { return !(a == b); }

 private:
  const char* data_;
  size_t size_;
};

class JsonVariantConst : public detail::VariantReader<JsonVariantConst> {
 public:
  JsonVariantConst() = default;
  explicit JsonVariantConst(detail::Slot slot) : slot_(slot) {}

  detail::Slot slotForRead() const { return slot_; }
  // Having no Resources marks the handle as read-only. The mark is passed on: a JsonVariant taken
  // from it with as<JsonVariant>() gets null here, and its set() and add(value) return false.
  detail::Resources* resources() const { return nullptr; }

 private:
  detail::Slot slot_;
};

class JsonVariant : public detail::VariantWriter<JsonVariant> {
 public:
  JsonVariant() : res_(nullptr) {}
  JsonVariant(detail::Resources* res, detail::Slot slot) : res_(res), slot_(slot) {}

  // JsonVariant itself is excluded, so assigning one JsonVariant to another points the left handle
  // at the other value and writes nothing to the document. Any other type on the right, proxies
  // included, is stored as a value; set() is the way to copy from a JsonVariant.
  template <typename T, typename = detail::enable_if_t<!std::is_same<T, JsonVariant>::value>>
  JsonVariant& operator=(const T& value) {
    set(value);
    return *this;
  }
  template <size_t N>
  JsonVariant& operator=(const char (&value)[N]) {
    set(static_cast<const char*>(value));
    return *this;
  }

  operator JsonVariantConst() const { return JsonVariantConst(slot_); }

  detail::Slot slotForRead() const { return slot_; }
  // Unlike a proxy, a variant already names an existing place, so reading and writing use the same
  // slot and nothing is created. A default-constructed variant has an empty slot and its writes
  // fail.
  detail::Slot slotForWrite() const { return slot_; }
  detail::Resources* resources() const { return res_; }

 private:
  detail::Resources* res_;
  detail::Slot slot_;
};

class JsonPair {
 public:
  JsonPair(JsonString key, JsonVariant value) : key_(key), value_(value) {}
  JsonString key() const { return key_; }
  JsonVariant value() const { return value_; }

 private:
  JsonString key_;
  JsonVariant value_;
};

class JsonPairConst {
 public:
  JsonPairConst(JsonString key, JsonVariantConst value) : key_(key), value_(value) {}
  JsonString key() const { return key_; }
  JsonVariantConst value() const { return value_; }

 private:
  JsonString key_;
  JsonVariantConst value_;
};

namespace detail {

template <typename TItem, bool IsObject>
class Iterator {
 public:
  // Holds the container and a position, and builds a handle afresh at each dereference. Equality
  // compares both, so iterators of two different containers never match, even at the same
  // position.
  Iterator(Resources* res, void* store, size_t index) : res_(res), store_(store), index_(index) {}

  TItem operator*() const { return make(std::integral_constant<bool, IsObject>()); }
  Iterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator==(const Iterator& o) const { return store_ == o.store_ && index_ == o.index_; }
  bool operator!=(const Iterator& o) const { return !(*this == o); }

 private:
  TItem make(std::true_type) const {
    ObjectStore* o = static_cast<ObjectStore*>(store_);
    const std::string& k = memberAt(*o, index_).first;
    // The key is a view of the text in the store and not a copy, so it lasts only as long as the
    // member stays there. The null TItem pointer carries no data; its type alone selects the
    // makePair overload for writable or read-only pairs.
    return makePair(JsonString(k.c_str(), k.size()), Slot(Slot::kMember, o, index_),
                    static_cast<TItem*>(nullptr));
  }
  TItem make(std::false_type) const {
    return makeElement(Slot(Slot::kElement, store_, index_), static_cast<TItem*>(nullptr));
  }
  JsonPair makePair(JsonString k, Slot s, JsonPair*) const {
    return JsonPair(k, JsonVariant(res_, s));
  }
  JsonPairConst makePair(JsonString k, Slot s, JsonPairConst*) const {
    return JsonPairConst(k, JsonVariantConst(s));
  }
  JsonVariant makeElement(Slot s, JsonVariant*) const { return JsonVariant(res_, s); }
  JsonVariantConst makeElement(Slot s, JsonVariantConst*) const { return JsonVariantConst(s); }

  Resources* res_;
  void* store_;
  size_t index_;
};

// Common part of the object and array handles: a slot whose value must be of one kind.
template <bool IsObject>
class CollectionHandle : public SourceTag {
 public:
  CollectionHandle() : res_(nullptr) {}
  CollectionHandle(Resources* res, Slot slot) : res_(res), slot_(slot) {}

  // The kind is tested on every access, not when the handle is made. A handle taken from a number
  // acts as null, and one whose value is later replaced by a scalar stops giving access.
  Slot slotForRead() const { return holds() ? slot_ : Slot(); }
  Slot slotForWrite() const { return holds() ? slot_ : Slot(); }
  Resources* resources() const { return res_; }

  bool isNull() const { return !holds(); }
  explicit operator bool() const { return holds(); }
  size_t size() const { return holds() ? slot_.get()->size() : 0; }

  void clear() {
    Json* p = slotForWrite().get();
    if (!p || !res_) return;
    // Goes through assignValue, as other writes do, so that the old content is accounted for. The
    // handle stays usable, because it names the place and not the old container.
    assignValue(res_, p, IsObject ? Json::object() : Json::array());
  }

 protected:
  bool holds() const {
    const Json* p = slot_.get();
    return p && (IsObject ? p->is_object() : p->is_array());
  }
  // Returns null when the value is of another kind. begin() and end() then both hold null and
  // position 0, so a loop over a null or mismatched handle runs zero times.
  void* store() const {
    Json* p = slot_.get();
    if (!holds()) return nullptr;
    return IsObject ? static_cast<void*>(p->get_ptr<ObjectStore*>())
                    : static_cast<void*>(p->get_ptr<ArrayStore*>());
  }

  Resources* res_;
  Slot slot_;
};

}  // namespace detail

class JsonObjectConst : public detail::CollectionHandle<true> {
 public:
  using iterator = detail::Iterator<JsonPairConst, true>;

  JsonObjectConst() = default;
  explicit JsonObjectConst(detail::Slot slot) : CollectionHandle(nullptr, slot) {}

  JsonVariantConst operator[](const char* key) const {
    detail::KeyRef k = detail::keyOf(key);
    return JsonVariantConst(detail::memberSlot(slotForRead().get(), k.data, k.size));
  }
  template <typename TString, typename = detail::enable_if_t<detail::IsStringLike<TString>::value>>
  JsonVariantConst operator[](const TString& key) const {
    detail::KeyRef k = detail::keyOf(key);
    return JsonVariantConst(detail::memberSlot(slotForRead().get(), k.data, k.size));
  }

  iterator begin() const { return iterator(nullptr, store(), 0); }
  // The end is the size at the moment of the call. A range-for asks for it once, so members added
  // during the loop are not visited.
  iterator end() const { return iterator(nullptr, store(), size()); }

  operator JsonVariantConst() const { return JsonVariantConst(slot_); }
};

class JsonObject : public detail::CollectionHandle<true> {
 public:
  using iterator = detail::Iterator<JsonPair, true>;

  JsonObject() = default;
  JsonObject(detail::Resources* res, detail::Slot slot) : CollectionHandle(res, slot) {}

  detail::MemberProxy<JsonObject> operator[](const char* key) const {
    detail::KeyRef k = detail::keyOf(key);
    // The proxy holds a copy of this handle, so it may outlive the JsonObject it came from, but
    // not the document itself.
    return detail::MemberProxy<JsonObject>(*this, k.data, k.size, true);
  }
  template <typename TString, typename = detail::enable_if_t<detail::IsStringLike<TString>::value>>
  detail::MemberProxy<JsonObject> operator[](const TString& key) const {
    detail::KeyRef k = detail::keyOf(key);
    return detail::MemberProxy<JsonObject>(*this, k.data, k.size);
  }

  // Borrows the variant's implementation. slotForRead() is empty unless the value is an object, so
  // the call does nothing in that case.
  void remove(const char* key) const { JsonVariant(res_, slotForRead()).remove(key); }
  template <typename TString>
  detail::enable_if_t<detail::IsStringLike<TString>::value> remove(const TString& key) const {
    JsonVariant(res_, slotForRead()).remove(key);
  }

  [[deprecated("use obj[\"key\"].is<T>() instead")]] bool containsKey(const char* key) const {
    return detail::memberSlot(slotForRead().get(), key, key ? strlen(key) : 0).get() != nullptr;
  }

  iterator begin() const { return iterator(res_, store(), 0); }
  iterator end() const { return iterator(res_, store(), size()); }

  // Passes the raw slot without testing the kind, so the variant still shows what is really stored
  // when this handle itself counts as null.
  operator JsonVariant() const { return JsonVariant(res_, slot_); }
  operator JsonVariantConst() const { return JsonVariantConst(slot_); }
  operator JsonObjectConst() const { return JsonObjectConst(slot_); }
};

class JsonArrayConst : public detail::CollectionHandle<false> {
 public:
  using iterator = detail::Iterator<JsonVariantConst, false>;

  JsonArrayConst() = default;
  explicit JsonArrayConst(detail::Slot slot) : CollectionHandle(nullptr, slot) {}

  JsonVariantConst operator[](size_t index) const {
    return JsonVariantConst(detail::elementSlot(slotForRead().get(), index));
  }

  iterator begin() const { return iterator(nullptr, store(), 0); }
  iterator end() const { return iterator(nullptr, store(), size()); }

  operator JsonVariantConst() const { return JsonVariantConst(slot_); }
};

class JsonArray : public detail::CollectionHandle<false> {
 public:
  using iterator = detail::Iterator<JsonVariant, false>;

  JsonArray() = default;
  JsonArray(detail::Resources* res, detail::Slot slot) : CollectionHandle(res, slot) {}

  template <typename TIndex, typename = detail::enable_if_t<std::is_integral<TIndex>::value>>
  detail::ElementProxy<JsonArray> operator[](TIndex index) const {
    return detail::ElementProxy<JsonArray>(*this, detail::toIndex(index));
  }

  template <typename T>
  detail::enable_if_t<!std::is_same<T, JsonObject>::value && !std::is_same<T, JsonArray>::value,
                      bool>
  add(const T& value) const {
    // The test is needed because the variant's add() turns null into an array. An array handle on
    // a null value must report failure instead of creating one.
    if (!holds()) return false;
    return JsonVariant(res_, slot_).add(value);
  }
  template <size_t N>
  bool add(const char (&value)[N]) const {
    return add(static_cast<const char*>(value));
  }
  template <typename T>
  detail::enable_if_t<std::is_same<T, JsonObject>::value || std::is_same<T, JsonArray>::value, T>
  add() const {
    if (!holds()) return T();
    return JsonVariant(res_, slot_).add<T>();
  }

  void remove(size_t index) const {
    if (holds()) JsonVariant(res_, slot_).remove(index);
  }

  iterator begin() const { return iterator(res_, store(), 0); }
  iterator end() const { return iterator(res_, store(), size()); }

  operator JsonVariant() const { return JsonVariant(res_, slot_); }
  operator JsonVariantConst() const { return JsonVariantConst(slot_); }
  operator JsonArrayConst() const { return JsonArrayConst(slot_); }
};

namespace detail {

// Defined here and not in the class because the result is returned by value, and JsonVariantConst
// was still incomplete at that point.
template <typename TDerived>
JsonVariantConst VariantReader<TDerived>::operator[](char* key) const {
  return (*this)[static_cast<const char*>(key)];
}

template <typename TDerived>
JsonVariantConst VariantReader<TDerived>::operator[](const char* key) const {
  KeyRef k = keyOf(key);
  return JsonVariantConst(memberSlot(data(), k.data, k.size));
}

template <typename TDerived>
template <typename TString, typename>
JsonVariantConst VariantReader<TDerived>::operator[](const TString& key) const {
  KeyRef k = keyOf(key);
  return JsonVariantConst(memberSlot(data(), k.data, k.size));
}

template <typename TDerived>
template <typename TIndex, typename, typename>
JsonVariantConst VariantReader<TDerived>::operator[](TIndex index) const {
  return JsonVariantConst(elementSlot(data(), toIndex(index)));
}

template <typename TDerived>
template <typename T>
T VariantWriter<TDerived>::to() {
  static_assert(std::is_same<T, JsonObject>::value || std::is_same<T, JsonArray>::value ||
                    std::is_same<T, JsonVariant>::value,
                "to<T>() makes a JsonObject, a JsonArray or a JsonVariant");
  Resources* res = self().resources();
  Slot slot = self().slotForWrite();
  Json* p = slot.get();
  if (!p || !res) return T();
  // The old value is replaced even when it already has the requested kind, so to<JsonArray>() on a
  // filled array empties it, and to<JsonVariant>() leaves null. Use as<T>() to keep the content.
  assignValue(res, p,
              std::is_same<T, JsonObject>::value  ? Json::object()
              : std::is_same<T, JsonArray>::value ? Json::array()
                                                  : Json());
  // The slot is taken before the replacement and remains right after it, since it names the place
  // and only the value in it changes.
  return T(res, slot);
}

template <typename TDerived>
template <typename T>
enable_if_t<std::is_same<T, JsonObject>::value || std::is_same<T, JsonArray>::value, T>
VariantWriter<TDerived>::add() {
  Slot slot = appendSlot();
  Json* p = slot.get();
  // Without an element there is nothing to refer to, so the caller gets a null handle and can
  // detect the failure with isNull().
  if (!p) return T();
  *p = std::is_same<T, JsonObject>::value ? Json::object() : Json::array();
  return T(self().resources(), slot);
}

template <>
struct Converter<JsonVariant> {
  static JsonVariant fromJson(View v) { return JsonVariant(v.res, v.slot); }
  // True for every existing value, including null; only a missing one gives false. This makes
  // is<JsonVariant>() a test for presence.
  static bool checkJson(View v) { return v.data() != nullptr; }
};
template <>
struct Converter<JsonVariantConst> {
  static JsonVariantConst fromJson(View v) { return JsonVariantConst(v.slot); }
  static bool checkJson(View v) { return v.data() != nullptr; }
};
template <>
struct Converter<JsonObject> {
  // No kind test here: the handle is returned whatever is stored and behaves as null while the
  // value is not an object.
  static JsonObject fromJson(View v) { return JsonObject(v.res, v.slot); }
  static bool checkJson(View v) { return v.data() && v.data()->is_object(); }
};
template <>
struct Converter<JsonObjectConst> {
  static JsonObjectConst fromJson(View v) { return JsonObjectConst(v.slot); }
  static bool checkJson(View v) { return v.data() && v.data()->is_object(); }
};
template <>
struct Converter<JsonArray> {
  static JsonArray fromJson(View v) { return JsonArray(v.res, v.slot); }
  static bool checkJson(View v) { return v.data() && v.data()->is_array(); }
};
template <>
struct Converter<JsonArrayConst> {
  static JsonArrayConst fromJson(View v) { return JsonArrayConst(v.slot); }
  static bool checkJson(View v) { return v.data() && v.data()->is_array(); }
};
// JsonString can be built from const char*, so without this specialization the one for other
// string classes would apply. That one builds from a temporary std::string, and a JsonString keeps
// only the pointer, which would then dangle. Here it refers to the stored text and keeps its full
// length.
template <>
struct Converter<JsonString> {
  static JsonString fromJson(View v) {
    const Json* p = v.data();
    const std::string* s = p ? p->get_ptr<const std::string*>() : nullptr;
    return s ? JsonString(s->c_str(), s->size()) : JsonString();
  }
  static bool checkJson(View v) { return v.data() && v.data()->is_string(); }
};

}  // namespace detail

// Reversed comparisons: 3 == doc["k"], "abc" != doc["k"].
template <typename T, typename TVariant>
detail::enable_if_t<
    !detail::IsSource<T>::value && std::is_base_of<detail::VariantTag, TVariant>::value, bool>
operator==(const T& lhs, const TVariant& rhs) {
  // Turned round to the handle's own operator, so both orders follow the same rules. The left side
  // must not be a handle, and the right side must have the variant interface.
  return rhs == lhs;
}
template <typename T, typename TVariant>
detail::enable_if_t<
    !detail::IsSource<T>::value && std::is_base_of<detail::VariantTag, TVariant>::value, bool>
operator!=(const T& lhs, const TVariant& rhs) {
  return rhs != lhs;
}

}  // namespace ArduinoJson
