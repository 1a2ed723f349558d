// The recording file of qelo-record, written by the recorder and read by the fit and the tuning:
//
//   # qelo-record 1
//   # controller: http://127.0.0.1:8080
//   # clock: hold                      (the twin's clock hold; or host: host monotonic time)
//   # plan: docs/commissioning/pressure.yaml
//   # station: 1
//   # started: 2027-01-03 17:00:00 UTC
//   # identity: {"SoftwareRev":...,"SystemID":...}
//   # settings SYS_SETTINGS: {...}      (and STN_SETTINGS, INI_SETTINGS)
//   t_s,mode1,p1_meas,p1_sp,...,overheat
//   0.000,STOP,0,20,...
//   # t=12.000 sent {"Pressure1_SETPOINT":20}
//   13.100,,,,...,                     (a gap: no value, with an event line saying why)
//   # t=13.100 gap no reply (timeout 1000 ms)
//   # t=1800.000 end
//
// Rows hold the values as the controller reported them; readers find columns by name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace commission {

// The format's version, on the first line.
const int kRecordingVersion = 1;

// One column of the data rows: its name and the report key it holds (station n filled in).
struct Column {
  std::string name;
  std::string key;  // "" for t_s
};
// The columns in file order: t_s, then for each station n = 1..4 moden, pn_meas, pn_sp, inn_pct,
// outn_pct, tfn_meas, tauxn_meas, tmainn_meas, auxn_cmd, mainn_cmd, then overheat.
const std::vector<Column>& recordingColumns();
// A reported value as a cell: numbers as they came, texts with ',', '"', CR and LF as '_'.
std::string cellText(const std::string& value);

// An event line: "# t=12.000 sent {...}" gives t 12, kind "sent", text "{...}".
struct RecordingEvent {
  double t = 0;
  std::string kind;  // sent, reply, settings, gap, restart, console, end, ...
  std::string text;
};

struct RecordingRow {
  double t = 0;
  bool gap = false;                // every cell but t_s empty
  std::vector<std::string> cells;  // one per column after t_s, as written
};

struct Recording {
  std::string path;
  int version = 0;
  std::map<std::string, std::string> header;  // "controller", "clock", "plan", "station", ...
  std::vector<std::string> settingsLines;     // header lines "settings GROUP: {...}", in order
  std::vector<std::string> columns;           // as the column line names them (t_s first)
  std::vector<RecordingRow> rows;
  std::vector<RecordingEvent> events;
  bool ended = false;        // an "end" event
  bool interrupted = false;  // "end interrupted"

  // Index of the column into RecordingRow::cells (t_s is not a cell); -1 when absent.
  int cell(const std::string& name) const;
  // The header's settings reply of `group` at the start ("" when absent).
  std::string startSettings(const std::string& group) const;
};

// Reads a recording; false with the file, the line and what is wrong in *error (a missing
// version line, a row with another number of cells than the column line, a time that is no
// number or goes back).
bool readRecording(const std::string& path, Recording* out, std::string* error);
bool parseRecording(const std::string& text, Recording* out, std::string* error);
// Checks that every column of `needed` is present; false naming the first one missing.
bool requireColumns(const Recording& rec, const std::vector<std::string>& needed,
                    std::string* error);
// A cell as a number: false for an empty cell (a gap or no value) or a text.
bool cellNumber(const std::string& cell, double* out);

}  // namespace commission
