// The recording file: its columns, how a value becomes a cell, and reading a file back.
#include "commission/lib/recording.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace commission {
namespace {

// Cuts at every comma and knows no quoting, so it relies on values holding no comma, which
// cellText sees to by writing '_'. Empty pieces are kept: "13.100,," gives three cells and an
// empty string gives one, so a gap row still has as many cells as there are columns.
std::vector<std::string> splitCells(const std::string& line) {
  std::vector<std::string> cells;
  size_t from = 0;
  for (;;) {
    const size_t comma = line.find(',', from);
    cells.push_back(
        line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return cells;
}

// Takes the whole string or nothing: strtod has to stop at the very end, so "12 ms" fails. The
// isfinite test is needed because strtod also reads "nan" and "inf". *out is written only on
// success.
bool number(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an ERANGE left by an
  // earlier call would refuse a good number.
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

const std::vector<Column>& recordingColumns() {
  // Built once, on the first call, and then shared, so the returned reference stays valid. It
  // comes to 42 columns: t_s, ten for each of four stations, and overheat. For n = 2, "p2_sp" is
  // paired with "Pressure2_SETPOINT".
  static const std::vector<Column> columns = [] {
    std::vector<Column> c = {{"t_s", ""}};
    for (int n = 1; n <= 4; ++n) {
      const std::string s = std::to_string(n);
      c.push_back({"mode" + s, "Station" + s + "_MODE"});
      c.push_back({"p" + s + "_meas", "Pressure" + s + "_STATE"});
      c.push_back({"p" + s + "_sp", "Pressure" + s + "_SETPOINT"});
      c.push_back({"in" + s + "_pct", "InputPumpSpeed" + s + "_STATE"});
      c.push_back({"out" + s + "_pct", "OutputPumpSpeed" + s + "_STATE"});
      c.push_back({"tf" + s + "_meas", "FluidTemperature" + s + "_STATE"});
      c.push_back({"taux" + s + "_meas", "AUXHeaterTemperature" + s + "_STATE"});
      c.push_back({"tmain" + s + "_meas", "MainHeaterTemperature" + s + "_STATE"});
      c.push_back({"aux" + s + "_cmd", "AUXHeater" + s + "_STATE"});
      c.push_back({"main" + s + "_cmd", "MainHeater" + s + "_STATE"});
    }
    c.push_back({"overheat", "OVERHEAT"});
    return c;
  }();
  return columns;
}

// Replaces byte for byte, so the length stays and "a,b" becomes "a_b". The replaced character
// cannot be told from a real '_' when the file is read back.
std::string cellText(const std::string& value) {
  std::string s = value;
  for (char& ch : s) {
    if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') ch = '_';
  }
  return s;
}

// The search skips column 0 because a row's time is kept in RecordingRow::t and not in its cells.
// With the columns t_s,mode1,p1_meas the name "p1_meas" gives 1, and "t_s" itself gives -1.
int Recording::cell(const std::string& name) const {
  for (size_t i = 1; i < columns.size(); ++i) {
    if (columns[i] == name) return static_cast<int>(i - 1);
  }
  return -1;
}

// The ": " is part of what is matched, so a group whose name merely begins another group's name
// does not match it. The first matching line wins.
std::string Recording::startSettings(const std::string& group) const {
  const std::string head = "settings " + group + ": ";
  for (const std::string& s : settingsLines) {
    if (s.compare(0, head.size(), head) == 0) return s.substr(head.size());
  }
  return "";
}

// Everything is gathered in a local Recording that is moved to *out at the end, so a refused text
// leaves *out as it was.
bool parseRecording(const std::string& text, Recording* out, std::string* error) {
  Recording rec;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool haveColumns = false;
  // Lets the first row have any time, a negative one included.
  double lastT = -INFINITY;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNo == 1) {
      if (line.compare(0, 13, "# qelo-record") != 0) {
        return fail("not a recording of qelo-record (its first line is '# qelo-record 1')");
      }
      double version = 0;
      const size_t v = line.find_first_not_of(' ', 13);
      if (v == std::string::npos || !number(line.substr(v), &version)) {
        return fail("the first line names no version");
      }
      rec.version = static_cast<int>(version);
      if (rec.version != kRecordingVersion) {
        return fail("a recording of version " + std::to_string(rec.version) + "; this reads " +
                    std::to_string(kRecordingVersion));
      }
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      // A bare "#" has nothing after the marker and gives an empty body, which none of the
      // branches below keeps.
      const std::string body = line.size() > 2 ? line.substr(2) : "";
      if (body.compare(0, 2, "t=") == 0) {
        RecordingEvent ev;
        const size_t sp = body.find(' ');
        // For "t=12.000 sent {...}" the space is at 8, so the six characters from 2 on, "12.000",
        // are the time. Only the next space splits again, so JSON text with spaces of its own
        // stays whole in ev.text.
        if (!number(body.substr(2, sp == std::string::npos ? std::string::npos : sp - 2), &ev.t)) {
          return fail("an event line without a time: " + line);
        }
        const std::string rest = sp == std::string::npos ? "" : body.substr(sp + 1);
        const size_t sp2 = rest.find(' ');
        ev.kind = rest.substr(0, sp2);
        ev.text = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
        if (ev.kind == "end") {
          rec.ended = true;
          rec.interrupted = ev.text.compare(0, 11, "interrupted") == 0;
        }
        // Settings lines are tested before the general header lines, since they hold ": " as well
        // and would otherwise land in rec.header. Both count only above the column line, while
        // event lines are taken anywhere.
        rec.events.push_back(std::move(ev));
      } else if (!haveColumns && body.compare(0, 9, "settings ") == 0) {
        rec.settingsLines.push_back(body);
      } else if (!haveColumns) {
        const size_t colon = body.find(": ");
        if (colon != std::string::npos) rec.header[body.substr(0, colon)] = body.substr(colon + 2);
      }
      continue;
    }
    if (!haveColumns) {
      rec.columns = splitCells(line);
      if (rec.columns.empty() || rec.columns[0] != "t_s") {
        return fail("the column line starts with 't_s'");
      }
      haveColumns = true;
      continue;
    }
    std::vector<std::string> cells = splitCells(line);
    if (cells.size() != rec.columns.size()) {
      return fail("a row of " + std::to_string(cells.size()) + " cells under " +
                  std::to_string(rec.columns.size()) + " columns");
    }
    RecordingRow row;
    if (!number(cells[0], &row.t)) return fail("t_s is not a number: '" + cells[0] + "'");
    if (row.t < lastT) return fail("t_s goes back in time: " + cells[0]);
    lastT = row.t;
    // With the time removed, cell i of the row belongs to column i + 1, which is the index
    // Recording::cell returns.
    cells.erase(cells.begin());
    row.gap = true;
    for (const std::string& c : cells) row.gap = row.gap && c.empty();
    row.cells = std::move(cells);
    rec.rows.push_back(std::move(row));
  }
  if (lineNo == 0) {
    *error = "the file is empty";
    return false;
  }
  if (!haveColumns) {
    *error = "the file has no column line";
    return false;
  }
  *out = std::move(rec);
  return true;
}

bool readRecording(const std::string& path, Recording* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = path + ": cannot read the file";
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  if (!parseRecording(ss.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  // Has to follow the parse, which replaces the whole of *out, path included.
  out->path = path;
  return true;
}

bool requireColumns(const Recording& rec, const std::vector<std::string>& needed,
                    std::string* error) {
  for (const std::string& n : needed) {
    // t_s is passed over because cell() gives -1 for it, and parseRecording has already insisted
    // on it as the first column.
    if (n == "t_s" || rec.cell(n) >= 0) continue;
    *error = (rec.path.empty() ? std::string() : rec.path + ": ") +
             "the recording has no column '" + n + "'";
    return false;
  }
  return true;
}

bool cellNumber(const std::string& cell, double* out) {
  return number(cell, out);
}

}  // namespace commission
