// qelo-record run as a program: against the twin through its clock hold, on its serial port and
// HTTP port on the wall clock, and against scripted stand-ins for a controller that stops
// answering, refuses, restarts, or a clock hold that goes away; and stopped with Ctrl-C.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commission/lib/recording.h"
#include "fakes.h"
#include "support/harness.h"
#include "support/subprocess.h"
#include "support/twin_process.h"
#include "hostnet/loopback_http.h"

namespace {

using commission::Recording;

// The recorder is looked for beside the simulator: the path is cut at its last slash and the
// program's name is put on, so /b/bin/sim gives /b/bin/qelo-record. The two programs have to be
// built into one directory, and QELO_SIM_PATH has to hold a slash.
std::string recordProgram() {
  const std::string sim = QELO_SIM_PATH;
  return sim.substr(0, sim.rfind('/')) + "/qelo-record";
}

using Result = harness::RunResult;

// A run that the harness reports as failed is noted with ADD_FAILURE, since ASSERT macros need a
// void function. The result still goes back to the caller, whose own check of the status then ends
// the test.
Result runRecord(const std::vector<std::string>& args, int timeoutMs = 60000) {
  std::vector<std::string> argv = {recordProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  const Result r = harness::runToEnd(argv, timeoutMs);
  if (!r.error.empty()) ADD_FAILURE() << r.error;
  return r;
}

// The stream is a temporary that closes at the end of its statement, so the text is in the file
// before the path is returned and handed to the recorder. A file of the same name is replaced.
std::string writeFile(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// A file that is not there yet reads as an empty string, not as an error. The Ctrl-C test leans on
// this when it looks at the recording while the recorder may still be starting.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A newline at the end of the text adds no empty last element: "a\nb\n" gives a and b. That is why
// lines.back() can be compared with the recording's end line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// The column line as the recording format states it, written out here on its own.
std::string formatColumns() {
  std::string s = "t_s";
  // Station by station, ten columns each: 4 x 10 plus the time and overheat makes 42, from
  // t_s,mode1,p1_meas to main4_cmd,overheat. A changed name or order in the recorder has to be
  // changed here by hand as well, which is what makes this a check of the format.
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    for (const std::string& c : {"mode" + i, "p" + i + "_meas", "p" + i + "_sp", "in" + i + "_pct",
                                 "out" + i + "_pct", "tf" + i + "_meas", "taux" + i + "_meas",
                                 "tmain" + i + "_meas", "aux" + i + "_cmd", "main" + i + "_cmd"}) {
      s += "," + c;
    }
  }
  return s + ",overheat";
}

// Takes the first line that is neither empty nor a # line. This works because the column line
// stands ahead of the rows; with no such line the result is empty and the comparison fails.
std::string columnLineOf(const std::string& text) {
  for (const std::string& l : linesOf(text)) {
    if (!l.empty() && l[0] != '#') return l;
  }
  return "";
}

// The texts of the recording's events of one kind, in order.
std::vector<std::string> eventsOf(const Recording& r, const std::string& kind) {
  std::vector<std::string> v;
  for (const auto& e : r.events) {
    if (e.kind == kind) v.push_back(e.text);
  }
  return v;
}

// An unknown column or a row past the end gives a text that no test expects, so the check fails
// with a readable message and nothing is read out of bounds. This also covers callers that pass
// rows.size() - 1: with no rows it wraps to the largest size_t and is caught by the same test.
std::string cell(const Recording& r, size_t row, const std::string& column) {
  const int c = r.cell(column);
  if (c < 0 || row >= r.rows.size()) return "<none>";
  return r.rows[row].cells[c];
}

// A plan of three lines, the last two off the 5 Hz poll grid.
const char kPlan[] =
    "name: short\n"
    "end: 2s\n"
    "events:\n"
    "  - at: 0\n"
    "    send: '{\"Station1_MODE\":\"STOP\",\"Pressure1_SETPOINT\":20,\"Flow1_SETPOINT\":40}'\n"
    "  - at: 0.5s\n"
    "    send: {Station1_MODE: RUN}\n"
    "  - at: 1.25s\n"
    "    send: '{\"Flow1_SETPOINT\":60}'\n";

// The twin is not started in SetUp, because the tests need it with different clocks and ports.
// GoogleTest builds a new fixture for each test, so neither the directory member nor the twin
// carries over from one to the next.
class RecordTwin : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qtest::makeTempDir("record"); }

  // A twin on the virtual clock with its hold and HTTP port.
  void startHeldTwin() {
    std::string error;
    // Port 0 lets the system pick free ports, so runs side by side do not collide. The real
    // numbers are asked for with twin_.ports() after the start has been waited for.
    ASSERT_TRUE(
        twin_.start(QELO_SIM_PATH,
                    {"--clock", "virtual", "--speed", "0", "--hold-port", "0", "--http",
                     "127.0.0.1:0", "--serial", "none", "--kv-dir", dir_ + "/kv", "--no-progress"},
                    &error))
        << error;
    ASSERT_TRUE(twin_.waitStarted(20000, &error)) << error << twin_.recentMessages();
  }

  // A twin with its serial port on a pseudo-terminal (and `more` options); the terminal's path.
  std::string startPtyTwin(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--serial", "pty",        "--http",       "127.0.0.1:0",
                                     "--kv-dir", dir_ + "/kv", "--no-progress"};
    args.insert(args.end(), more.begin(), more.end());
    std::string error;
    // The order matters: the terminal's name can be looked for only once the twin runs, and the ||
    // stops at the first step that fails. The function returns a string, so it cannot use ASSERT;
    // it notes the failure and returns an empty path, which the callers assert on.
    if (!twin_.start(QELO_SIM_PATH, args, &error) || !twin_.waitStarted(20000, &error) ||
        !twin_.waitForMessage("USB serial port on ", 0, 10000)) {
      ADD_FAILURE() << error << twin_.recentMessages();
      return "";
    }
    const std::string m = twin_.messages();
    // 19 is the length of the text searched for, its trailing space included, so the position
    // lands on the first character of the path. The path then runs to the end of that line.
    // Changing the twin's message means changing the text in both places and this number.
    const size_t at = m.find("USB serial port on ") + 19;
    return m.substr(at, m.find('\n', at) - at);
  }

  std::string dir_;
  harness::TwinProcess twin_;
};

TEST_F(RecordTwin, ClockHoldGivesExactControllerTimesAndTheSentLines) {
  startHeldTwin();
  const std::string plan = writeFile(dir_, "plan.yaml", kPlan);
  const std::string out = dir_ + "/rec.csv";
  const harness::TwinPorts ports = twin_.ports();
  const std::string controller = "http://127.0.0.1:" + std::to_string(ports.http);
  const Result r = runRecord({"--controller", controller, "--clock-hold",
                              "127.0.0.1:" + std::to_string(ports.hold), "--plan", plan, "--out",
                              out, "--rate", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = readFile(out);
  const std::vector<std::string> lines = linesOf(text);
  // Guards the fixed positions 0 to 9 read below: a short recording ends the test here and does
  // not index past the vector.
  ASSERT_GT(lines.size(), 10u);
  // The header in the format's order.
  EXPECT_EQ(lines[0], "# qelo-record 1");
  EXPECT_EQ(lines[1], "# controller: " + controller);
  EXPECT_EQ(lines[2], "# clock: hold");
  EXPECT_EQ(lines[3], "# plan: " + plan);
  EXPECT_EQ(lines[4], "# station: 1");
  EXPECT_TRUE(std::regex_match(
      lines[5], std::regex("# started: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")))
      << lines[5];
  // The first 28 characters end with the opening quote of the revision's value, so the key and its
  // place are checked while the revision itself may change.
  EXPECT_EQ(lines[6].substr(0, 28), "# identity: {\"SoftwareRev\":\"") << lines[6];
  EXPECT_EQ(lines[7].substr(0, 33), "# settings SYS_SETTINGS: {\"I1_SET") << lines[7];
  EXPECT_EQ(lines[8].substr(0, 25), "# settings STN_SETTINGS: ");
  EXPECT_EQ(lines[9].substr(0, 25), "# settings INI_SETTINGS: ");
  EXPECT_EQ(columnLineOf(text), formatColumns());

  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::parseRecording(text, &rec, &error)) << error;
  // Every 0.2 s from 0 to the end, and at each line's own time: controller times, exactly.
  const std::vector<std::string> times = {"0.000", "0.200", "0.400", "0.500", "0.600",
                                          "0.800", "1.000", "1.200", "1.250", "1.400",
                                          "1.600", "1.800", "2.000"};
  // The time is taken as text, up to the first comma of each row, so the three decimals are
  // checked too: 0.2 in place of 0.200 would fail. The expected list has 13 entries: 11 on the 0.2
  // s grid from 0 to 2, plus 0.500 and 1.250 for the two lines off it.
  std::vector<std::string> got;
  for (const std::string& l : lines) {
    if (!l.empty() && l[0] != '#' && l != formatColumns()) got.push_back(l.substr(0, l.find(',')));
  }
  EXPECT_EQ(got, times);
  // The sent lines at their times, each answered and followed by the settings groups.
  std::vector<std::string> sent;
  for (const std::string& l : lines) {
    if (l.find(" sent ") != std::string::npos) sent.push_back(l);
  }
  // The second plan line is written as a YAML mapping, {Station1_MODE: RUN}, and is expected here
  // as compact JSON with quotes. The other two are JSON text in the plan and are expected
  // unchanged.
  const std::vector<std::string> expected = {
      "# t=0.000 sent "
      "{\"Station1_MODE\":\"STOP\",\"Pressure1_SETPOINT\":20,\"Flow1_SETPOINT\":40}",
      "# t=0.500 sent {\"Station1_MODE\":\"RUN\"}", "# t=1.250 sent {\"Flow1_SETPOINT\":60}"};
  EXPECT_EQ(sent, expected);
  // Writing the bound as i + 4 < size keeps the four lines looked at below in range, and avoids
  // subtracting from an unsigned size.
  for (size_t i = 0; i + 4 < lines.size(); ++i) {
    if (lines[i].find(" sent ") == std::string::npos) continue;
    const std::string t = lines[i].substr(0, lines[i].find(" sent"));
    EXPECT_EQ(lines[i + 1], t + " reply {\"OK\":1}");
    // 22 is the length of " settings SYS_SETTINGS", and the other two group names are equally
    // long. With t as "# t=0.500", nine characters, the first 31 are compared; the settings'
    // values after them are left open.
    EXPECT_EQ(lines[i + 2].substr(0, t.size() + 22), t + " settings SYS_SETTINGS");
    EXPECT_EQ(lines[i + 3].substr(0, t.size() + 22), t + " settings STN_SETTINGS");
    EXPECT_EQ(lines[i + 4].substr(0, t.size() + 22), t + " settings INI_SETTINGS");
  }
  EXPECT_EQ(lines.back(), "# t=2.000 end");
  // The values follow the lines: each step's poll comes after its line.
  EXPECT_EQ(cell(rec, 0, "p1_sp"), "20");
  EXPECT_EQ(cell(rec, 0, "mode1"), "STOP");
  // Row numbers follow the list of times above: row 2 is 0.400, the last poll before the RUN line,
  // and row 3 is 0.500, the poll made at that line. STOP here and RUN in the next row show that
  // the poll comes after the line and not before it.
  EXPECT_EQ(cell(rec, 2, "mode1"), "STOP");
  EXPECT_EQ(cell(rec, 3, "mode1"), "RUN");    // 0.500
  EXPECT_EQ(cell(rec, 6, "in1_pct"), "40");   // 1.000: the inlet runs at the flow setpoint
  EXPECT_EQ(cell(rec, 10, "in1_pct"), "60");  // 1.600
  EXPECT_EQ(cell(rec, 0, "overheat"), "0");
  // The plan has no line for station 2, so its mode shows that the run leaves the other stations
  // alone.
  EXPECT_EQ(cell(rec, 0, "mode2"), "STOP");
  for (const auto& row : rec.rows) EXPECT_FALSE(row.gap) << row.t;
}

// The plan is written for station 1. With --station 3 the keys are renumbered, Station1_MODE to
// Station3_MODE and Pressure1_SETPOINT to Pressure3_SETPOINT, and the values stay as they are.
// Station 1 still in STOP at the end shows that the lines were moved and not sent to both.
TEST_F(RecordTwin, StationMovesThePlan) {
  startHeldTwin();
  const std::string plan = writeFile(dir_, "plan.yaml", kPlan);
  const std::string out = dir_ + "/rec.csv";
  const harness::TwinPorts ports = twin_.ports();
  const Result r = runRecord({"--controller", "http://127.0.0.1:" + std::to_string(ports.http),
                              "--clock-hold", "127.0.0.1:" + std::to_string(ports.hold), "--plan",
                              plan, "--out", out, "--station", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  EXPECT_EQ(rec.header["station"], "3");
  // An ASSERT, because the next line reads the second event by its index.
  ASSERT_EQ(eventsOf(rec, "sent").size(), 3u);
  EXPECT_EQ(eventsOf(rec, "sent")[1], "{\"Station3_MODE\":\"RUN\"}");
  // The last row is used because it comes after all three lines, whatever the poll rate; no --rate
  // is given here.
  const size_t last = rec.rows.size() - 1;
  EXPECT_EQ(cell(rec, last, "mode3"), "RUN");
  EXPECT_EQ(cell(rec, last, "p3_sp"), "20");
  EXPECT_EQ(cell(rec, last, "in3_pct"), "60");
  EXPECT_EQ(cell(rec, last, "mode1"), "STOP");
}

// The same plan on the twin's serial port and on its HTTP port on the wall clock: the columns of
// the clock hold, the lines sent, and host times that grow.
TEST_F(RecordTwin, ConnectionModesWriteTheSameColumns) {
  std::string error;
  const std::string pty = startPtyTwin({});
  ASSERT_FALSE(pty.empty());
  const std::string plan = writeFile(dir_, "plan.yaml",
                                     "end: 1.2s\nevents:\n"
                                     "  - at: 0\n    send: '{\"Station1_MODE\":\"STOP\"}'\n"
                                     "  - at: 0.5s\n    send: '{\"Station1_MODE\":\"RUN\"}'\n");
  // Both runs use the same twin, one after the other. The first leaves station 1 in RUN, so it is
  // the plan's own STOP line at 0 that makes the second run's first row read STOP.
  for (const std::string& controller :
       {"serial:" + pty, "http://127.0.0.1:" + std::to_string(twin_.ports().http)}) {
    SCOPED_TRACE(controller);
    // The second run writes over the first one's file. The check of the controller header below
    // would fail if the old recording were still there.
    const std::string out = dir_ + "/wall.csv";
    const Result r = runRecord({"--controller", controller, "--plan", plan, "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(out);
    EXPECT_EQ(columnLineOf(text), formatColumns());
    Recording rec;
    ASSERT_TRUE(commission::parseRecording(text, &rec, &error)) << error;
    EXPECT_EQ(rec.header["clock"], "host");
    EXPECT_EQ(rec.header["controller"], controller);
    const std::vector<std::string> sent = eventsOf(rec, "sent");
    EXPECT_EQ(sent, (std::vector<std::string>{"{\"Station1_MODE\":\"STOP\"}",
                                              "{\"Station1_MODE\":\"RUN\"}"}));
    // On the wall clock the number of rows is not exact. At ten rows a second, the spacing the
    // lost clock hold test expects without --rate, 1.2 s would give 13; six leaves room for a slow
    // machine.
    ASSERT_GE(rec.rows.size(), 6u);
    for (size_t i = 0; i < rec.rows.size(); ++i) {
      EXPECT_FALSE(rec.rows[i].gap) << rec.rows[i].t;
      if (i > 0) {
        EXPECT_GT(rec.rows[i].t, rec.rows[i - 1].t);
      }
    }
    EXPECT_EQ(cell(rec, 0, "mode1"), "STOP");
    EXPECT_EQ(cell(rec, rec.rows.size() - 1, "mode1"), "RUN");
    // The last row may not come before the plan's end at 1.2 s. The upper limit is loose because
    // host times include whatever delay the machine adds.
    EXPECT_GE(rec.rows.back().t, 1.2);
    EXPECT_LT(rec.rows.back().t, 2.5);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back().kind, "end");
  }
}

// The serial port through the clock hold: the same exact times as over HTTP.
TEST_F(RecordTwin, SerialPortThroughTheClockHold) {
  std::string error;
  const std::string pty = startPtyTwin({"--clock", "virtual", "--speed", "0", "--hold-port", "0"});
  ASSERT_FALSE(pty.empty());
  const std::string plan = writeFile(dir_, "plan.yaml", kPlan);
  const std::string out = dir_ + "/rec.csv";
  const Result r = runRecord({"--controller", "serial:" + pty, "--clock-hold",
                              "127.0.0.1:" + std::to_string(twin_.ports().hold), "--plan", plan,
                              "--out", out, "--rate", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = readFile(out);
  EXPECT_EQ(columnLineOf(text), formatColumns());
  Recording rec;
  ASSERT_TRUE(commission::parseRecording(text, &rec, &error)) << error;
  std::vector<double> times;
  for (const auto& row : rec.rows) {
    EXPECT_FALSE(row.gap) << row.t;
    times.push_back(row.t);
  }
  // The times are compared as doubles with no tolerance. They must be the values the literals
  // give, not a running sum: 0.2 + 0.2 + 0.2 is 0.6000000000000001 and would not equal 0.6.
  EXPECT_EQ(times,
            (std::vector<double>{0, 0.2, 0.4, 0.5, 0.6, 0.8, 1, 1.2, 1.25, 1.4, 1.6, 1.8, 2}));
  EXPECT_EQ(eventsOf(rec, "sent").size(), 3u);
  EXPECT_EQ(cell(rec, 3, "mode1"), "RUN");
}

// A twin whose controller restarts (its watchdog, through the control endpoint) mid-plan: the
// HTTP port goes away and comes back on the same port, and the station is back in STOP.
TEST_F(RecordTwin, AControllerRestartIsAGapAndARestartEvent) {
  // A port that is free now, so the twin serves the controller's port there again after the
  // restart (a port picked by the twin itself would be a new one each start). Another program
  // may take it before the twin does: then another port.
  std::unique_ptr<harness::TwinProcess> twin;
  // Kept outside the loop because the recorder is later pointed at the port of the attempt that
  // worked.
  int port = 0;
  std::string error;
  for (int attempt = 0; attempt < 3 && !twin; ++attempt) {
    // The address is zeroed, so its port is 0 and bind takes a free one, which getsockname then
    // reads back. The probe has to be closed before the twin starts, or the twin could not bind
    // the same port.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(probe);
    twin = std::make_unique<harness::TwinProcess>();
    if (!twin->start(QELO_SIM_PATH,
                     {"--serial", "none", "--http", "127.0.0.1:" + std::to_string(port),
                      "--control-port", "0", "--kv-dir", dir_ + "/kv", "--no-progress"},
                     &error) ||
        !twin->waitStarted(20000, &error)) {
      // Clearing the pointer is what makes the loop go round again, with a newly probed port.
      // After three failed attempts it is still null, and the assertion below shows the last
      // error.
      twin.reset();
    }
  }
  ASSERT_TRUE(twin) << error;
  // Read before the thread starts and captured by value, so the thread does not touch the twin
  // object while the test uses it.
  const int control = twin->ports().control;
  const std::string plan = writeFile(
      dir_, "plan.yaml",
      "end: 4s\nevents:\n  - at: 0\n"
      "    send: '{\"Station1_MODE\":\"RUN\",\"Pressure1_SETPOINT\":10,\"Flow1_SETPOINT\":30}'\n");
  const std::string out = dir_ + "/rec.csv";
  // runRecord blocks until the recorder ends, so the reset has to come from another thread. It
  // fires about 1 s into a plan of 4 s, which leaves time for rows before the restart and for the
  // port to come back before the end.
  std::thread reset([control] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    hostnet::httpExchange(control, "POST", "/action", "{\"do\":\"reset\"}");
  });
  const Result r = runRecord({"--controller", "http://127.0.0.1:" + std::to_string(port), "--plan",
                              plan, "--out", out, "--timeout", "300"});
  // Joined ahead of the first ASSERT. A failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  reset.join();
  ASSERT_EQ(r.status, 0) << r.err;
  Recording rec;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  const std::vector<std::string> restarts = eventsOf(rec, "restart");
  ASSERT_EQ(restarts.size(), 1u) << readFile(out);
  EXPECT_EQ(restarts[0],
            "controller restarted (station 1's mode fell from RUN to STOP with no line sent)");
  // RUN before, gaps while it restarts, STOP after; no row holds a made-up value.
  EXPECT_EQ(cell(rec, 0, "mode1"), "RUN");
  EXPECT_EQ(cell(rec, rec.rows.size() - 1, "mode1"), "STOP");
  size_t gaps = 0;
  for (size_t k = 0; k < rec.rows.size(); ++k) {
    // The flag adds 1 for a gap row and 0 for the others. Gap rows are then skipped, since the
    // mode check is for rows that hold values.
    gaps += rec.rows[k].gap;
    if (rec.rows[k].gap) continue;
    const std::string mode = cell(rec, k, "mode1");
    EXPECT_TRUE(mode == "RUN" || mode == "STOP") << k << ": " << mode;
  }
  EXPECT_GE(gaps, 1u);
}

class RecordFake : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qtest::makeTempDir("record"); }

  // Each plan in a file of its own.
  std::string plan(const std::string& text) {
    // The counter goes up before use, giving plan1.yaml, plan2.yaml and so on, so a test that
    // needs several plans at once does not overwrite one with the next.
    return writeFile(dir_, "plan" + std::to_string(++plans_) + ".yaml", text);
  }
  std::string controller() const { return "http://127.0.0.1:" + std::to_string(fake_.port()); }

  // Every request was a plan line or a report request.
  void expectOnlyPlanLinesAndReports(const std::vector<std::string>& planLines) {
    // Bodies are compared whole, so a plan line must arrive exactly as listed, spacing and key
    // order included. With an empty list, nothing but report requests may have come in.
    for (const std::string& body : fake_.received()) {
      if (body.empty()) continue;  // a connection given up before its request was read
      const bool report = body == "{\"GET\":\"OP_SETTINGS\"}" ||
                          body == "{\"GET\":\"SYS_SETTINGS\"}" ||
                          body == "{\"GET\":\"STN_SETTINGS\"}" ||
                          body == "{\"GET\":\"INI_SETTINGS\"}" || body == "{\"GET\":\"OVERHEAT\"}";
      bool planned = false;
      for (const std::string& l : planLines) planned = planned || body == l;
      EXPECT_TRUE(report || planned) << body;
    }
  }

  std::string dir_;
  int plans_ = 0;
  recordtest::FakeController fake_;
};

TEST_F(RecordFake, DryRunPrintsTheLinesAndPollsAndSendsNothing) {
  const std::string p = plan(kPlan);
  const Result r = runRecord(
      {"--controller", controller(), "--plan", p, "--dry-run", "--rate", "5", "--station", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string settings =
      "{\"GET\":\"SYS_SETTINGS\"} {\"GET\":\"STN_SETTINGS\"} {\"GET\":\"INI_SETTINGS\"}";
  // The settings read at 0.000 stands here twice: once ahead of the plan and once after the line
  // sent at 0. Three lines therefore make four reads. The keys carry station 2 although the plan
  // is written for station 1.
  const std::string expected =
      "# qelo-record --dry-run: nothing is sent\n"
      "# controller: " +
      controller() +
      "\n"
      "# clock: host\n"
      "# plan: " +
      p +
      ", station 2, end at 2.000 s\n"
      "t=0.000 read " +
      settings +
      "\n"
      "t=0.000 send {\"Station2_MODE\":\"STOP\",\"Pressure2_SETPOINT\":20,\"Flow2_SETPOINT\":40}\n"
      "t=0.000 read " +
      settings +
      "\n"
      "t=0.500 send {\"Station2_MODE\":\"RUN\"}\n"
      "t=0.500 read " +
      settings +
      "\n"
      "t=1.250 send {\"Flow2_SETPOINT\":60}\n"
      "t=1.250 read " +
      settings +
      "\n"
      // 0, 0.2 ... 2.0 and the two lines off that grid.
      "poll {\"GET\":\"OP_SETTINGS\"} at 5 Hz from 0.000 to 2.000 s and at each line: 13 polls\n"
      "poll {\"GET\":\"OVERHEAT\"} once a second: 2 polls\n";
  EXPECT_EQ(r.out, expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fake_.received().empty());
}

TEST_F(RecordFake, AControllerThatStopsAnsweringGivesGapRowsToThePlansEnd) {
  fake_.answerFirst = 3 + 4;  // the three settings groups at the start, then four polls
  const std::string p = plan(
      "end: 1.5s\nevents:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":30}'\n"
      "  - at: 1s\n    send: '{\"Pressure1_SETPOINT\":9}'\n");
  const std::string out = dir_ + "/rec.csv";
  const auto start = std::chrono::steady_clock::now();
  const Result r =
      runRecord({"--controller", controller(), "--plan", p, "--out", out, "--timeout", "100"});
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  // The plan lasts 1.5 s and a request may wait 100 ms for its reply. The limit leaves room for
  // start-up and those waits, but fails a recorder that lets the silence stretch the run.
  EXPECT_LT(wall, 6.0);
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  ASSERT_GE(rec.rows.size(), 4u);
  size_t gaps = 0, values = 0;
  // The conditional picks one of the two counters itself, not a copy of it, so each row raises
  // exactly one of them.
  for (const auto& row : rec.rows) (row.gap ? gaps : values) += 1;
  EXPECT_GE(gaps, 3u);
  EXPECT_LE(values, 4u);
  // A gap row holds no value at all, and each has its reason.
  bool sawNoReply = false, sawLineUnanswered = false;
  for (const auto& e : rec.events) {
    // The first reason is compared whole and includes the 100 ms given with --timeout. The second
    // is matched by its start, which is what find() == 0 means, and the rest of its text is left
    // open.
    sawNoReply = sawNoReply || (e.kind == "gap" && e.text == "no reply (timeout 100 ms)");
    sawLineUnanswered =
        sawLineUnanswered || (e.kind == "gap" && e.text.find("no reply to the line") == 0);
  }
  EXPECT_TRUE(sawNoReply);
  EXPECT_TRUE(sawLineUnanswered);  // the line at 1 s went out but got no answer
  // The controller's silence does not count as an interruption: the recording is closed by the
  // plan's end, as a normal one is.
  EXPECT_TRUE(rec.ended);
  EXPECT_FALSE(rec.interrupted);
  EXPECT_GE(rec.events.back().t, 1.5);
  expectOnlyPlanLinesAndReports({"{\"Flow1_SETPOINT\":30}", "{\"Pressure1_SETPOINT\":9}"});
}

TEST_F(RecordFake, RefusedConnectionsAreGapsAndUnsentLinesAreSaid) {
  // The six requests are used up soon after the start by the settings reads, the line at 0 and
  // what follows it. By 0.75 s the port is closed, so the second line cannot be delivered.
  fake_.refuseAfter = 3 + 3;
  const std::string p = plan(
      "end: 1s\nevents:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":30}'\n"
      "  - at: 0.75s\n    send: '{\"Pressure1_SETPOINT\":9}'\n");
  const std::string out = dir_ + "/rec.csv";
  const Result r = runRecord({"--controller", controller(), "--plan", p, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = readFile(out);
  EXPECT_NE(text.find("gap connect to 127.0.0.1:" + std::to_string(fake_.port()) +
                      ": Connection refused"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("gap not sent {\"Pressure1_SETPOINT\":9} (connect to"), std::string::npos)
      << text;
  // A line that found no connection must not be logged as sent. The newline in front ties the
  // search to the start of a line in the file.
  EXPECT_EQ(text.find("\n# t=0.750 sent "), std::string::npos);
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::parseRecording(text, &rec, &error)) << error;
  EXPECT_TRUE(rec.rows.back().gap);
}

TEST_F(RecordFake, AModeFallingToStopUnbiddenIsARestart) {
  fake_.stopAfterReports = 5;
  const std::string p =
      plan("end: 1s\nevents:\n  - at: 0\n    send: '{\"Station1_MODE\":\"RUN\"}'\n");
  const std::string out = dir_ + "/rec.csv";
  const Result r = runRecord({"--controller", controller(), "--plan", p, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  const std::vector<std::string> restarts = eventsOf(rec, "restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0],
            "controller restarted (station 1's mode fell from RUN to STOP with no line sent)");
  // The restart's poll is a gap, the settings are read again, and the rows go on.
  size_t gap = 0;
  while (gap < rec.rows.size() && !rec.rows[gap].gap) ++gap;
  // These two checks make the rows on either side of the gap exist before gap - 1 and gap + 1 are
  // used: the gap may be neither the first row nor the last, and a recording without one fails the
  // second check.
  ASSERT_GT(gap, 0u);
  ASSERT_LT(gap + 1, rec.rows.size());
  EXPECT_EQ(cell(rec, gap - 1, "mode1"), "RUN");
  EXPECT_EQ(cell(rec, gap + 1, "mode1"), "STOP");
  // From the row after the restart on there must be no further gap, so the restart costs a single
  // row.
  for (size_t k = gap + 1; k < rec.rows.size(); ++k) EXPECT_FALSE(rec.rows[k].gap) << k;
  // The settings read before the plan are header lines and not events, so they are not in this
  // count.
  EXPECT_EQ(eventsOf(rec, "settings").size(), 3u + 3u);  // after the line, after the restart
}

TEST_F(RecordFake, ALostClockHoldStopsTheValuesAndTheRunEndsOnTime) {
  recordtest::FakeHold hold(6);  // holds where it stands, then five steps
  const std::string p =
      plan("end: 1.5s\nevents:\n  - at: 1s\n    send: '{\"Flow1_SETPOINT\":30}'\n");
  const std::string out = dir_ + "/rec.csv";
  const auto start = std::chrono::steady_clock::now();
  const Result r =
      runRecord({"--controller", controller(), "--clock-hold",
                 "127.0.0.1:" + std::to_string(hold.port()), "--plan", p, "--out", out});
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(wall, 5.0);
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  // The first time the hold gives, 5000 ms, becomes plan time 0, so plan time 0.4 s stands for
  // controller time 5400 ms. The header keeps this so that a reader can turn one into the other.
  EXPECT_EQ(rec.header["hold"], "127.0.0.1:" + std::to_string(hold.port()) +
                                    ", plan time 0 at controller time 5000 ms");
  // 1.5 s in steps of 0.1 s with both ends counted makes 16 rows; the line at 1 s falls on that
  // grid and adds none. The hold's first answer sets the start and the other five carry rows 0 to
  // 4, so row 5, at 0.5 s, is the first gap.
  ASSERT_EQ(rec.rows.size(), 16u);
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(rec.rows[i].gap) << i;
  for (size_t i = 5; i < 16; ++i) EXPECT_TRUE(rec.rows[i].gap) << i;
  EXPECT_EQ(eventsOf(rec, "gap")[0], "clock hold lost: the clock hold closed");
  // The controller itself still answers in this test. The line at 1 s is held back because the
  // hold is gone and there is no controller time to send it at.
  EXPECT_TRUE(eventsOf(rec, "sent").empty());
  bool unsent = false;
  for (const std::string& g : eventsOf(rec, "gap")) {
    unsent = unsent || g == "not sent {\"Flow1_SETPOINT\":30} (no controller time)";
  }
  EXPECT_TRUE(unsent);
  EXPECT_DOUBLE_EQ(rec.events.back().t, 1.5);
}

TEST_F(RecordFake, CtrlCStopsCleanlyWithWhatItHas) {
  const std::string p = plan("end: 30s\nevents:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":30}'\n");
  const std::string out = dir_ + "/rec.csv";
  // Started as a subprocess and not through runRecord, which returns only when the run is over:
  // the signal has to reach the recorder in the middle of the plan.
  harness::Subprocess rec;
  std::string error;
  ASSERT_TRUE(
      rec.start({recordProgram(), "--controller", controller(), "--plan", p, "--out", out}, &error))
      << error;
  // Once a few rows are written.
  for (int waited = 0; waited < 20000; waited += 50) {
    const std::string text = readFile(out);
    size_t rows = 0;
    // Rows are the lines that begin with a digit. Header and event lines begin with #, and the
    // column line with the t of t_s.
    for (const std::string& l : linesOf(text)) rows += !l.empty() && l[0] >= '0' && l[0] <= '9';
    if (rows >= 3) break;
    rec.drain(50);
  }
  rec.signal(SIGINT);
  const int status = rec.wait(5000);
  // 128 plus the signal's number, 130 for Ctrl-C, is the status a shell reports for a program
  // ended by that signal, so scripts can tell this from a finished run.
  EXPECT_EQ(status, 128 + SIGINT) << rec.err();
  EXPECT_NE(rec.err().find("; interrupted"), std::string::npos) << rec.err();
  Recording r;
  ASSERT_TRUE(commission::readRecording(out, &r, &error)) << error;
  EXPECT_TRUE(r.interrupted);
  EXPECT_GE(r.rows.size(), 3u);
  // The plan runs to 30 s, so a last event before 25 s shows that the recorder stopped early and
  // did not play the plan out.
  EXPECT_LT(r.events.back().t, 25.0);
  // The file must end in a newline, so the last line was not cut off halfway by the signal.
  EXPECT_EQ(readFile(out).substr(readFile(out).size() - 1), "\n");
}

TEST_F(RecordFake, NoControllerAtTheStartSendsNothing) {
  // A port with nobody behind it: bound, so nothing else takes it, but not listening, so a
  // connection is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  const std::string p = plan(kPlan);
  // A recording already there stays as it was.
  const std::string out = writeFile(dir_, "rec.csv", "an earlier recording\n");
  // --start-wait is set low to keep the test short, since nobody will answer on this port.
  const Result r = runRecord({"--controller", "http://127.0.0.1:" + std::to_string(port), "--plan",
                              p, "--out", out, "--start-wait", "300"});
  // Status 1 is for a run that could not begin, as here and with an output that cannot be written.
  // Bad options and plans give 2, and a run with gaps still gives 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no answer from the controller at http://127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was sent"), std::string::npos);
  // The output file may be replaced only once the controller has answered; opening it any earlier
  // would lose the earlier recording.
  EXPECT_EQ(readFile(out), "an earlier recording\n");
  // The socket stays open until the recorder is done, because closing it would let another program
  // take the port and answer.
  close(fd);
}

TEST_F(RecordFake, AnOutputThatCannotBeWrittenStopsBeforeThePlan) {
  const Result r = runRecord({"--controller", controller(), "--plan", plan(kPlan), "--out",
                              dir_ + "/no/such/dir/rec.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + dir_ +
                       "/no/such/dir/rec.csv: No such file or directory; "
                       "nothing was sent"),
            std::string::npos)
      << r.err;
  // Report requests are allowed here, as the recorder may read from the controller before it finds
  // that the file cannot be opened. What must not arrive is a line of the plan.
  expectOnlyPlanLinesAndReports({});
}

TEST_F(RecordFake, BadOptionsAndPlansAreRefusedBeforeAnythingIsSent) {
  // The second event holds an action in place of a line to send. That entry is the fifth line of
  // the text, which is the number the expected message names.
  const std::string bad = plan(
      "events:\n  - at: 0\n    send: '{\"Flow1_SETPOINT\":3}'\n"
      "  - at: 1s\n    do: reset\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The bad plan tests the plan's content; the others test the options. Station 5 is past the four
  // the recording has columns for. Each case expects a part of the error output, so the rest of
  // the message may change.
  const std::vector<Case> cases = {
      {{"--controller", controller(), "--plan", bad, "--out", dir_ + "/x.csv"},
       bad + ": line 5: a plan sends command lines only"},
      {{"--controller", "ftp://x", "--plan", bad, "--out", dir_ + "/x.csv"}, ""},
      {{"--controller", controller(), "--plan", plan(kPlan), "--out", dir_ + "/x.csv", "--rate",
        "20"},
       "--rate"},
      {{"--controller", controller(), "--plan", plan(kPlan), "--out", dir_ + "/x.csv", "--station",
        "5"},
       "--station"},
      {{"--controller", controller(), "--plan", plan(kPlan)}, "--out is required"},
  };
  for (const Case& c : cases) {
    const Result r = runRecord(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // Stricter than the check for an unwritable output: options and plan are judged before the
  // controller is contacted, so not even a report request may have arrived.
  EXPECT_TRUE(fake_.received().empty());
}

}  // namespace

namespace {

// docs/commissioning.md shows the recorder's --help as it is.
TEST(RecordHelp, IsTheOneInTheDocs) {
  const Result r = runRecord({"--help"});
  ASSERT_EQ(r.status, 0);
  const std::string doc = readFile(std::string(QELO_SOURCE_DIR) + "/docs/commissioning.md");
  const std::string open = "<!-- qelo-record --help -->\n```\n";
  // The help text in the document stands between this opening marker and a closing fence. The
  // second search starts from the first one's position, so the end of an earlier block is not
  // taken by mistake.
  const size_t from = doc.find(open);
  ASSERT_NE(from, std::string::npos);
  const size_t to = doc.find("```\n<!-- end -->", from);
  ASSERT_NE(to, std::string::npos);
  // Both ends are counted from the same position: with the marker found at 100 and 32 characters
  // long, and the fence at 500, the 368 characters from 132 are compared. They must match byte for
  // byte, the last newline included, so a change to the help needs the same change in the
  // document.
  EXPECT_EQ(doc.substr(from + open.size(), to - from - open.size()), r.out);
}

}  // namespace

namespace {

// On the serial port the replies come among console lines, replies to other commands and a
// restarted controller's start-up lines, and settings lines get none.
TEST(RecordSerial, PicksTheRepliesOutOfWhatThePortCarries) {
  recordtest::FakeSerial port;
  // Set before the recorder opens the port. The eighth operating report is late enough for
  // answered polls to come first, and the run of 1 s goes on after it.
  port.bannerAtReport = 8;
  const std::string dir = qtest::makeTempDir("record");
  const std::string plan = writeFile(dir, "plan.yaml",
                                     "end: 1s\nevents:\n  - at: 0.3s\n"
                                     "    send: '{\"Flow1_SETPOINT\":30}'\n");
  const std::string out = dir + "/rec.csv";
  const Result r = runRecord({"--controller", "serial:" + port.device(), "--plan", plan, "--out",
                              out, "--timeout", "300"});
  ASSERT_EQ(r.status, 0) << r.err;
  Recording rec;
  std::string error;
  ASSERT_TRUE(commission::readRecording(out, &rec, &error)) << error;
  EXPECT_EQ(rec.header["controller"], "serial:" + port.device());
  // The 17 characters run through the first value and its comma. They show that the whole reply
  // was put together from the two pieces it is written in, and that no console line was taken for
  // it.
  EXPECT_EQ(rec.startSettings("SYS_SETTINGS").substr(0, 17), "{\"I1_SETPOINT\":1,");
  // Every poll answered, but the one the start-up lines came with: a restart.
  size_t gaps = 0;
  for (const auto& row : rec.rows) gaps += row.gap;
  EXPECT_EQ(gaps, 1u);
  const std::vector<std::string> restarts = eventsOf(rec, "restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0],
            "controller restarted (start-up line on the serial port: [ETH] HTTP JSON mode on "
            "port 80, endpoint /json)");
  EXPECT_FALSE(eventsOf(rec, "console").empty());
  // A line that is not a reply is kept as a console event and not dropped, so the controller's own
  // messages can be read in the recording.
  EXPECT_EQ(eventsOf(rec, "console")[0], "[Do_JSON] Invalid pump station: 7");
  // The line was sent; a settings line waits for no reply, so none is recorded.
  EXPECT_EQ(eventsOf(rec, "sent"), std::vector<std::string>{"{\"Flow1_SETPOINT\":30}"});
  // Over HTTP the same kind of line is followed by a reply event with {"OK":1}. On the serial port
  // a missing reply is normal and must not turn into a gap either, which the count of one gap
  // above also covers.
  EXPECT_TRUE(eventsOf(rec, "reply").empty());
  const int p = rec.cell("p1_meas");
  // The column's position is negative when there is no such column, so it is checked before it is
  // used as an index.
  ASSERT_GE(p, 0);
  EXPECT_EQ(rec.rows[0].cells[p], "1");  // the report's value, not the other reply's 3
  const std::vector<std::string> got = port.received();
  ASSERT_FALSE(got.empty());
  // The settings are read before the plan's line is sent, in the order the dry run prints.
  EXPECT_EQ(got[0], "{\"GET\":\"SYS_SETTINGS\"}");
}

}  // namespace
