// The shared reading of the twin's YAML files: places, unknown keys, type and range messages.
#include "twin/files/yaml_schema.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace twin {
namespace yaml {
namespace {

// Edit distance between two names.
size_t distance(const std::string& a, const std::string& b) {
  // After round i, row[j] is the number of single-letter edits that turn the first i letters of a
  // into the first j letters of b. "supply_mll" and "supply_ml" are 1 apart; two swapped
  // neighbours count as 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // One row is enough for the whole table: the old value is saved before it is overwritten,
      // because the next column needs it as its diagonal.
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string quoted(const std::string& what) {
  return "'" + what + "'";
}

}  // namespace

std::string at(const YAML::Mark& mark) {
  // yaml-cpp counts lines from 0, while people and editors count from 1.
  return mark.is_null() ? std::string() : "line " + std::to_string(mark.line + 1) + ": ";
}

std::string at(const YAML::Node& node) {
  return at(node.Mark());
}

bool fail(const YAML::Node& node, const std::string& message, std::string* error) {
  *error = at(node) + message;
  return false;
}

std::string syntaxError(const YAML::Exception& e) {
  return at(e.mark) + e.msg;
}

std::string nearest(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  // npos is the largest size_t, so the first known name always replaces it; on a tie the earlier
  // name stays.
  size_t bestDistance = std::string::npos;
  for (const std::string& k : known) {
    const size_t d = distance(name, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  // Up to a third of the letters may differ, and at least 2: a 4-letter name allows 2 edits, a
  // 12-letter one 4. Distance 0 means the name is itself known, so nothing is suggested. With no
  // known names the distance stays at npos and fails the limit.
  return bestDistance > 0 && bestDistance <= std::max<size_t>(2, name.size() / 3) ? best : "";
}

std::string didYouMean(const std::string& name, const std::vector<std::string>& known) {
  const std::string near = nearest(name, known);
  return near.empty() ? "" : "; did you mean " + quoted(near) + "?";
}

std::string unknownKey(const std::string& shown, const std::string& key,
                       const std::vector<std::string>& known) {
  return "unknown key " + quoted(shown) + didYouMean(key, known);
}

bool onlyKeys(const YAML::Node& map, const std::string& path, const std::vector<std::string>& known,
              std::string* error) {
  if (!map.IsMap()) return fail(map, holdsKeys(path), error);
  for (const auto& kv : map) {
    const std::string key = kv.first.Scalar();
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    // The path is for display only; the bare key is compared with the known names, since the
    // path's letters would add to the distance.
    return fail(kv.first, unknownKey(path.empty() ? key : path + "." + key, key, known), error);
  }
  return true;
}

std::string takesNumber(const std::string& what) {
  return quoted(what) + " takes a number";
}

std::string takesRange(const std::string& what, double min, double max) {
  std::ostringstream m;
  m << quoted(what) << " must be ";
  // The largest double is the default maximum of number() and stands for no upper limit, so it is
  // left out of the message: "at least 0" rather than a range.
  if (max == std::numeric_limits<double>::max()) {
    m << "at least " << min;
  } else {
    m << "from " << min << " to " << max;
  }
  return m.str();
}

std::string takesWhole(const std::string& what, long long min, long long max) {
  return quoted(what) + " takes a whole number from " + std::to_string(min) + " to " +
         std::to_string(max);
}

std::string takesBoolean(const std::string& what) {
  return quoted(what) + " takes true or false";
}

std::string holdsKeys(const std::string& what) {
  return (what.empty() ? std::string("the file") : quoted(what)) + " must hold keys and values";
}

bool scalarNumber(const YAML::Node& n, const std::string& path, double* out, std::string* error) {
  double v = 0;
  // YAML has spellings for infinity and not-a-number that decode as doubles. Not-a-number would
  // slip through the range checks of number(), because every comparison with it is false.
  if (!n.IsScalar() || !YAML::convert<double>::decode(n, v) || !std::isfinite(v)) {
    return fail(n, takesNumber(path), error);
  }
  *out = v;
  return true;
}

Setter number(double* target, double min, double max) {
  // The capture copies the pointer, not the value, so the target must outlive the setter. A value
  // of the wrong type or range leaves the target as it was.
  return [=](const YAML::Node& n, const std::string& path, std::string* error) {
    double v = 0;
    if (!scalarNumber(n, path, &v, error)) return false;
    if (v < min || v > max) return fail(n, takesRange(path, min, max), error);
    *target = v;
    return true;
  };
}

Setter boolean(bool* target) {
  return [=](const YAML::Node& n, const std::string& path, std::string* error) {
    bool v = false;
    // yaml-cpp also decodes yes, no, on and off as booleans.
    if (!n.IsScalar() || !YAML::convert<bool>::decode(n, v)) {
      return fail(n, takesBoolean(path), error);
    }
    *target = v;
    return true;
  };
}

Setter nested(Schema schema) {
  // The setter owns its schema, so a temporary may be passed in. Calling apply() with the longer
  // path is what makes sections nest to any depth.
  return [schema = std::move(schema)](const YAML::Node& n, const std::string& path,
                                      std::string* error) { return apply(n, path, schema, error); };
}

bool apply(const YAML::Node& map, const std::string& path, const Schema& schema,
           std::string* error) {
  // Values are written key by key, so a failure leaves the earlier ones set; a caller that needs
  // all or nothing must work on a copy. A section with no content is null rather than a map, and
  // fails here.
  if (!map.IsMap()) return fail(map, holdsKeys(path), error);
  std::vector<std::string> known;
  for (const auto& entry : schema) known.push_back(entry.first);
  for (const auto& kv : map) {
    const std::string key = kv.first.Scalar();
    const std::string full = path.empty() ? key : path + "." + key;
    const Setter* setter = nullptr;
    for (const auto& entry : schema) {
      if (entry.first == key) setter = &entry.second;
    }
    if (!setter) return fail(kv.first, unknownKey(full, key, known), error);
    if (!(*setter)(kv.second, full, error)) return false;
  }
  return true;
}

}  // namespace yaml
}  // namespace twin
