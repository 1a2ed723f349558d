// One way to read the twin's YAML files (machine files and scenarios): where a node stands in
// its file, unknown keys named with the nearest known one, and the messages for a value of the
// wrong type or out of its range, each worded once here. A file's reader prefixes the file's
// name, so a message reads "machine.yaml: line 3: unknown key 'supply_mll'; did you mean
// 'supply_ml'?".
//
//   twin::yaml::Schema pump = {{"stroke_ml", twin::yaml::number(&p.strokeMl, 0.0)}};
//   if (!twin::yaml::apply(node, "inlet_pump", pump, &error)) ...
#pragma once

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace twin {
namespace yaml {

// "line N: " for a place in the file; "" for a node that has none.
std::string at(const YAML::Mark& mark);
std::string at(const YAML::Node& node);
// Sets *error to at(node) + message and gives false.
bool fail(const YAML::Node& node, const std::string& message, std::string* error);
// The message for a YAML syntax error: "line N: " and the parser's words.
std::string syntaxError(const YAML::Exception& e);

// The name of `known` nearest to `name` when it is near enough to be a slip, else "".
std::string nearest(const std::string& name, const std::vector<std::string>& known);
// "; did you mean 'X'?" when `name` is a slip of the known name X, else "".
std::string didYouMean(const std::string& name, const std::vector<std::string>& known);
// "unknown key 'SHOWN'", with "; did you mean 'X'?" when `key` is a slip of a known one. SHOWN is
// the key as the message names it (with its section's path), `key` the key itself.
std::string unknownKey(const std::string& shown, const std::string& key,
                       const std::vector<std::string>& known);
// Every key of the map `map` is one of `known` (`path` prefixes the keys in the message).
bool onlyKeys(const YAML::Node& map, const std::string& path, const std::vector<std::string>& known,
              std::string* error);

// The wording of a value of the wrong type or range, for the value named `what`.
std::string takesNumber(const std::string& what);
std::string takesRange(const std::string& what, double min, double max);
std::string takesWhole(const std::string& what, long long min, long long max);
std::string takesBoolean(const std::string& what);
std::string holdsKeys(const std::string& what);

// A setter takes the value node of one key; `path` names the key in messages.
using Setter = std::function<bool(const YAML::Node&, const std::string&, std::string*)>;
using Schema = std::vector<std::pair<std::string, Setter>>;

// A number from min to max (unbounded above by default).
Setter number(double* target, double min, double max = std::numeric_limits<double>::max());
// A number of the file as a double: false with takesNumber(path) when it is none.
bool scalarNumber(const YAML::Node& n, const std::string& path, double* out, std::string* error);
// A whole number from min to max.
template <class Int>
Setter whole(Int* target, double min, double max) {
  return [=](const YAML::Node& n, const std::string& path, std::string* error) {
    double v = 0;
    if (!scalarNumber(n, path, &v, error)) return false;
    if (v != std::floor(v) || v < min || v > max) {
      return fail(n, takesWhole(path, static_cast<long long>(min), static_cast<long long>(max)),
                  error);
    }
    *target = static_cast<Int>(v);
    return true;
  };
}
Setter boolean(bool* target);
// A section of its own, read with `schema`.
Setter nested(Schema schema);
// Applies `schema` to the map `map`, key by key; an unknown key fails with a suggestion.
bool apply(const YAML::Node& map, const std::string& path, const Schema& schema,
           std::string* error);

}  // namespace yaml
}  // namespace twin
