// Compile-only check: every part of the JSON API the firmware may use, in the firmware dialect.
// Built by tools/cross-check-json.sh for the host and for the controller's CPU.
#include <ArduinoJson.h>
#include <stdint.h>

namespace {

// Stands in for the Arduino Print class.
class Sink {
 public:
  size_t write(uint8_t) { return 1; }
  // Claims all n bytes as written. serializeJson() adds up these returns, so a smaller number
  // would lower its result.
  size_t write(const uint8_t*, size_t n) { return n; }
};

}  // namespace

// Each call has only to resolve to an overload and compile. The results are folded into n and the
// return value, which leaves them used.
int jsonApiCheck(char* line, const char* key) {
  JsonDocument doc;
  DeserializationError err = deserializeJson(doc, line, DeserializationOption::NestingLimit(10));
  if (err) return err.c_str()[0];
  if (err == DeserializationError::TooDeep || err.code() == DeserializationError::NoMemory)
    return 1;
  // Three more input forms: a const pointer, a length limit of 12 characters and a std::string.
  // Each call replaces the document's content.
  err = deserializeJson(doc, static_cast<const char*>(line));
  err = deserializeJson(doc, line, 12);
  err = deserializeJson(doc, std::string(line));

  // The | operator gives the right-hand default when the member is missing or is not a string.
  const char* id = doc["id"] | "";
  bool isText = doc["cmd"].is<const char*>();
  // Testing the type first makes a fraction, a string or a number beyond 32 bits read as 0.
  int32_t axis = doc["axis"].is<int32_t>() ? doc["axis"].as<int32_t>() : 0;
  uint8_t small = doc["axis"].as<uint8_t>();
  long l = doc["value"].as<long>();
  double d = doc[key].as<double>();
  float f = doc[key].as<float>();
  bool b = doc["x"].as<bool>() || doc["x"].isNull() || doc["x"].is<JsonVariantConst>();
  std::string text = doc["GET"].as<std::string>();
  JsonString js = doc["id"].as<JsonString>();
  int implicitInt = doc["axis"];
  bool same = doc["id"] == "motion" || doc["axis"] == 2 || 3 == doc["axis"];
  JsonVariantConst c = doc["id"];
  JsonObject obj = doc.as<JsonObject>();
  JsonObjectConst objc = doc.as<JsonObjectConst>();
  size_t n = obj.size() + objc.size() + doc.size() + js.size();
  for (JsonPair kv : obj) n += kv.key().size() + kv.value().as<int>();
  for (JsonPairConst kv : objc) n += kv.value().is<int>();

  doc.clear();
  doc[key] = 2.5;
  doc["i"] = static_cast<int32_t>(-3);
  doc["u"] = 4u;
  doc["l"] = 5L;
  doc["f"] = 1.5f;
  doc["b"] = true;
  doc["s"] = "text";
  doc["t"] = text;
  doc["p"] = static_cast<const char*>(key);
  doc["n"] = nullptr;
  // Assigning through a missing member creates it, here as an object; the index in the next line
  // creates an array.
  doc["o"]["nested"] = 1;
  doc["a"][0] = 1;
  doc.remove("a");
  JsonArray arr = doc["arr"].to<JsonArray>();
  arr.add(1);
  arr.add("x");
  // Appends an empty object and returns it, so it is filled in place.
  arr.add<JsonObject>()["k"] = 2;
  for (JsonVariant e : arr) n += e.as<int>();
  JsonVariant v = doc["o"];
  v["more"] = 2;
  // set() returns false when the value could not be stored; overflowed() tells whether an
  // allocation failed.
  bool ok = doc["k2"].set(7) && !doc.overflowed();

  Sink sink;
  char buf[64];
  std::string out;
  n += serializeJson(doc, sink) + serializeJsonPretty(doc, sink);
  // The second call takes the size from the array type, so it needs a real array and not a
  // pointer.
  n += serializeJson(doc, buf, sizeof(buf)) + serializeJson(doc, buf) + serializeJson(doc, out);
  n += serializeJson(doc["o"], out) + measureJson(doc) + measureJsonPretty(doc);
  n += serializeJson(c, out) + serializeJson(arr, out);
  JsonDocument copy(doc);
  copy.shrinkToFit();
  // to<JsonObject>() empties the copy first and leaves doc as it was.
  JsonObject root = copy.to<JsonObject>();
  root["JSON_ERROR"] = "OVERFLOW";

  return static_cast<int>(n) + (id[0] + isText + axis + small + static_cast<int>(l) +
                                static_cast<int>(d + f) + b + implicitInt + same + ok);
}
