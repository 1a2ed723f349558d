// The recording run: a schedule of poll times and plan lines, walked on the twin's held clock or
// on the host's monotonic clock, each step written to the recording as it happens.
#include "commission/record/recorder.h"

#include <poll.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include "commission/lib/protocol_keys.h"
#include "commission/lib/recording.h"
#include "commission/record/hold_clock.h"
#include "commission/record/link.h"
#include "core/station_mode_table.h"

namespace record {

std::atomic<int> stopSignal{0};

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

const char* const kSettingsGroups[] = {"SYS_SETTINGS", "STN_SETTINGS", "INI_SETTINGS"};
// A step of the held clock is a few ms of wall time; a twin that takes this long is gone.
const int kHoldStepTimeoutMs = 10000;
const int kStations = 4;

std::string getLine(const std::string& selector) {
  return "{\"GET\":\"" + selector + "\"}";
}

std::string timeText(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", t);
  return b;
}

// A reply or line as one line of an event: line ends would break the file.
std::string oneLine(const std::string& s) {
  std::string o = s;
  for (char& c : o) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return o;
}

// One step of the run: a poll, with the plan's lines that fall due first.
struct Step {
  uint64_t ms = 0;
  std::vector<size_t> lines;  // indices into the plan's lines
};

std::vector<Step> schedule(const commission::Plan& plan, double rateHz) {
  std::set<uint64_t> times;
  for (uint64_t k = 0;; ++k) {
    const uint64_t ms =
        static_cast<uint64_t>(std::llround(static_cast<double>(k) * 1000.0 / rateHz));
    if (ms > plan.endMs) break;
    times.insert(ms);
  }
  for (const commission::PlanLine& l : plan.lines) times.insert(l.atMs);
  times.insert(plan.endMs);
  std::vector<Step> steps;
  for (uint64_t ms : times) steps.push_back({ms, {}});
  size_t s = 0;
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    while (steps[s].ms < plan.lines[i].atMs) ++s;
    steps[s].lines.push_back(i);
  }
  return steps;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return b;
}

// A reported value as the controller sent it.
std::string cellOf(const json& v) {
  if (v.is_string()) return commission::cellText(v.get<std::string>());
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  return commission::cellText(v.dump());
}

bool modeTheFirmwareKeeps(const std::string& mode) {
  // The heater tests end in STOP by themselves; every other mode stays until a line changes it.
  return !mode.empty() && modes::of(mode) != modes::Stop && !modes::does(mode, modes::kPulseTest);
}

class Run {
 public:
  Run(const Options& o, const commission::Plan& plan) : o_(o), plan_(plan) {}

  int go() {
    std::string error;
    link_ = openLink(o_.controller, &error);
    if (!link_) return fail(error);
    if (!o_.hold.empty()) {
      std::string host;
      int port = 0;
      if (!parseHostPort(o_.hold, &host, &port, &error)) return fail("--clock-hold: " + error);
      hold_.reset(new HoldClock(host, port));
      if (!hold_->connect(&t0Ms_, kHoldStepTimeoutMs, &error)) return fail(error);
    }
    wallStart_ = start_ = Clock::now();
    // The file is made only once the controller has answered: a run that cannot start leaves
    // whatever the path held as it was.
    if (!startReads(&error)) {
      if (stopSignal.load()) {
        fail("stopped before the plan began; nothing was sent");
        return 128 + stopSignal.load();
      }
      return fail(error + "; nothing was sent");
    }
    out_ = std::fopen(o_.outPath.c_str(), "w");
    if (!out_)
      return fail("cannot write " + o_.outPath + ": " + std::strerror(errno) +
                  "; nothing was sent");
    writeHeader();
    // On the host clock the plan's time 0 is now, once the controller has answered.
    start_ = Clock::now();
    const std::vector<Step> steps = schedule(plan_, o_.rateHz);
    size_t sentLines = 0;
    double t = 0;
    bool interrupted = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (stopSignal.load()) {
        interrupted = true;
        break;
      }
      const Step& st = steps[i];
      if (!advance(st.ms, &t)) {
        if (stopSignal.load()) {
          interrupted = true;
          break;
        }
        // No controller time: the plan's lines of this step are not sent, no value is taken.
        for (size_t li : st.lines) {
          event(t, "gap", "not sent " + line(li) + " (no controller time)");
          std::fprintf(stderr, "[record] t=%s NOT SENT %s (no controller time)\n",
                       timeText(t).c_str(), line(li).c_str());
        }
        gapRow(t, "no controller time (the clock hold is lost)");
        continue;
      }
      // On the host clock a step whose successor is already due is left out, unless it sends.
      if (!hold_ && st.lines.empty() && i + 1 < steps.size() &&
          hostSeconds() * 1000.0 >= static_cast<double>(steps[i + 1].ms)) {
        continue;
      }
      for (size_t li : st.lines) {
        sendPlanLine(li, &t);
        ++sentLines;
      }
      if (!st.lines.empty()) readSettingsGroups(&t);
      if (st.ms >= nextOverheatMs_) {
        pollOverheat(hold_ ? t : hostSeconds());
        nextOverheatMs_ = (st.ms / 1000 + 1) * 1000;
      }
      if (!hold_) t = hostSeconds();
      pollRow(t);
      std::fflush(out_);
    }
    if (interrupted && !hold_) t = hostSeconds();
    event(t, "end", interrupted ? "interrupted" : "");
    const bool written = std::fflush(out_) == 0 && !std::ferror(out_);
    std::fclose(out_);
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
    std::fprintf(stderr,
                 "[record] %s: %zu rows (%zu gaps), %zu of %zu plan lines sent, to %.3f s of the "
                 "plan in %.2f s wall%s\n",
                 o_.outPath.c_str(), rows_, gaps_, sentOk_, plan_.lines.size(), t, wall,
                 interrupted ? "; interrupted" : "");
    if (!written) return fail("writing " + o_.outPath + " failed");
    (void)sentLines;
    return interrupted ? 128 + stopSignal.load() : 0;
  }

 private:
  int fail(const std::string& why) {
    std::fprintf(stderr, "qelo-record: %s\n", why.c_str());
    return 1;
  }

  double hostSeconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }

  const std::string& line(size_t i) const { return plan_.lines[i].line; }

  // Sleeps until `until`, waking for a stop.
  void sleepUntil(Clock::time_point until) {
    while (!stopSignal.load()) {
      // Rounded up, so the wait never ends before its time.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return;
      poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 50)));
    }
  }

  // Brings the clock to the step's time; *t is the time the step's values are taken at. False
  // when there is no controller time (the hold is lost), after the step's wall time has passed.
  bool advance(uint64_t ms, double* t) {
    if (!hold_) {
      sleepUntil(start_ + std::chrono::milliseconds(ms));
      *t = hostSeconds();
      return !stopSignal.load();
    }
    std::string error;
    uint64_t now = 0;
    if (hold_->connected()) {
      if (hold_->runUntil(t0Ms_ + ms, &now, kHoldStepTimeoutMs, &error)) {
        *t = static_cast<double>(now - t0Ms_) / 1000.0;
        return true;
      }
      *t = static_cast<double>(ms) / 1000.0;
      event(*t, "gap", "clock hold lost: " + error);
      lostWall_ = Clock::now();
      lostMs_ = ms;
      return false;
    }
    // The hold is lost: the plan goes on at the wall clock's pace, trying the hold again.
    *t = static_cast<double>(ms) / 1000.0;
    sleepUntil(lostWall_ + std::chrono::milliseconds(ms - lostMs_));
    if (stopSignal.load()) return false;
    if (hold_->connect(&now, o_.timeoutMs, &error)) {
      t0Ms_ = now - std::min<uint64_t>(now, ms);
      event(*t, "clock",
            "clock hold connected again at controller time " + std::to_string(now) + " ms");
      return true;
    }
    return false;
  }

  Exchange ask(const std::string& line, const Want& want, double t) {
    Exchange x = link_->send(line, want, o_.timeoutMs);
    for (const Notice& n : link_->takeNotices()) {
      // The start-up lines a controller prints while the recording opens its port are no
      // restart; those that come later are.
      if (n.kind == Notice::Kind::Restart && headerWritten_) restartCue_ = n.text;
      event(t, "console", n.text);
    }
    return x;
  }

  Want report(const std::string& group) {
    Want w;
    w.kind = Want::Kind::Report;
    w.keys = commission::groupKeys(group);
    return w;
  }

  void noteOverheat(const json& reply) {
    if (!reply.is_object() || !reply.contains("OVERHEAT")) return;
    const std::string v = cellOf(reply["OVERHEAT"]);
    if (overheat_ == "1" && v == "0" && !overheatSent_) {
      restartCue_ = "the overheat latch fell to 0 with no line sent";
    }
    overheat_ = v;
  }

  bool startReads(std::string* error) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(o_.startWaitMs);
    std::string last;
    for (const char* g : kSettingsGroups) {
      for (;;) {
        const Exchange x = ask(getLine(g), report(g), 0);
        if (x.ok) {
          startSettings_.push_back(std::string("settings ") + g + ": " + x.reply);
          if (std::string(g) == "SYS_SETTINGS") {
            sys_ = json::parse(x.reply, nullptr, false);
            noteOverheat(sys_);
          }
          break;
        }
        last = x.error;
        if (Clock::now() >= deadline || stopSignal.load()) {
          *error = "no answer from the controller at " + link_->name() + " to " + getLine(g) +
                   " within " + std::to_string(o_.startWaitMs) + " ms (" + last + ")";
          return false;
        }
        sleepUntil(Clock::now() + std::chrono::milliseconds(200));
      }
    }
    restartCue_.clear();
    return true;
  }

  void writeHeader() {
    std::fprintf(out_, "# qelo-record %d\n", commission::kRecordingVersion);
    std::fprintf(out_, "# controller: %s\n", link_->name().c_str());
    std::fprintf(out_, "# clock: %s\n", hold_ ? "hold" : "host");
    std::fprintf(out_, "# plan: %s\n", o_.planPath.c_str());
    std::fprintf(out_, "# station: %d\n", o_.station);
    std::fprintf(out_, "# started: %s\n", utcNow().c_str());
    json id = json::object();
    for (const char* k : {"SoftwareRev", "SystemID"}) {
      if (sys_.is_object() && sys_.contains(k)) id[k] = sys_[k];
    }
    std::fprintf(out_, "# identity: %s\n", id.dump().c_str());
    for (const std::string& s : startSettings_) std::fprintf(out_, "# %s\n", oneLine(s).c_str());
    if (!plan_.name.empty()) std::fprintf(out_, "# plan name: %s\n", oneLine(plan_.name).c_str());
    std::fprintf(out_, "# rate: %g Hz\n", o_.rateHz);
    if (hold_) {
      std::fprintf(out_, "# hold: %s, plan time 0 at controller time %llu ms\n",
                   hold_->name().c_str(), static_cast<unsigned long long>(t0Ms_));
    }
    std::string cols;
    for (const commission::Column& c : commission::recordingColumns()) {
      cols += (cols.empty() ? "" : ",") + c.name;
    }
    std::fprintf(out_, "%s\n", cols.c_str());
    headerWritten_ = true;
    std::fputs(early_.c_str(), out_);
    early_.clear();
  }

  void event(double t, const std::string& kind, const std::string& text) {
    const std::string line =
        "# t=" + timeText(t) + " " + kind + (text.empty() ? "" : " ") + oneLine(text) + "\n";
    // What comes before the header (console lines while the port opens) follows it.
    if (!headerWritten_) {
      early_ += line;
      return;
    }
    std::fputs(line.c_str(), out_);
  }

  void gapRow(double t, const std::string& why) {
    event(t, "gap", why);
    std::string row = timeText(t);
    row.append(commission::recordingColumns().size() - 1, ',');
    std::fprintf(out_, "%s\n", row.c_str());
    ++rows_;
    ++gaps_;
  }

  void sendPlanLine(size_t i, double* t) {
    if (!hold_) *t = hostSeconds();
    const std::string& l = line(i);
    Want any;
    any.kind = Want::Kind::Any;
    const Exchange x = ask(l, any, *t);
    // The person at the machine sees each line as it goes, and every one that does not.
    if (!x.sent) {
      event(*t, "gap", "not sent " + l + " (" + x.error + ")");
      std::fprintf(stderr, "[record] t=%s NOT SENT %s (%s)\n", timeText(*t).c_str(), l.c_str(),
                   x.error.c_str());
      return;
    }
    event(*t, "sent", l);
    // Which stations' modes a line that went out sets: their fall to STOP is then no restart.
    const json j = json::parse(l, nullptr, false);
    if (j.is_object()) {
      for (int n = 0; n < kStations; ++n) {
        if (j.contains("Station" + std::to_string(n + 1) + "_MODE") || j.contains("RunALL_MODE")) {
          modeSent_[n] = true;
        }
      }
      if (j.contains("OVERHEAT")) overheatSent_ = true;
    }
    if (!hold_) std::fprintf(stderr, "[record] t=%s sent %s\n", timeText(*t).c_str(), l.c_str());
    ++sentOk_;
    if (x.ok && !x.reply.empty()) event(*t, "reply", x.reply);
    if (!x.ok) event(*t, "gap", "no reply to the line (" + x.error + ")");
  }

  void readSettingsGroups(double* t) {
    for (const char* g : kSettingsGroups) {
      if (!hold_) *t = hostSeconds();
      const Exchange x = ask(getLine(g), report(g), *t);
      if (!x.ok) {
        event(*t, "gap", std::string("settings ") + g + " not read (" + x.error + ")");
        continue;
      }
      event(*t, "settings", std::string(g) + " " + x.reply);
      if (std::string(g) == "SYS_SETTINGS") noteOverheat(json::parse(x.reply, nullptr, false));
    }
  }

  void pollOverheat(double t) {
    Want w;
    w.kind = Want::Kind::Report;
    w.keys = {"OVERHEAT"};
    const Exchange x = ask(getLine("OVERHEAT"), w, t);
    if (x.ok) {
      noteOverheat(json::parse(x.reply, nullptr, false));
    } else {
      overheat_.clear();  // not known: no value rather than an old one
    }
  }

  void pollRow(double t) {
    const Exchange x = ask(getLine("OP_SETTINGS"), report("OP_SETTINGS"), t);
    if (!x.ok) {
      gapRow(t, x.error);
      return;
    }
    const json j = json::parse(x.reply, nullptr, false);
    for (int n = 0; n < kStations; ++n) {
      const std::string key = "Station" + std::to_string(n + 1) + "_MODE";
      const std::string mode =
          j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
      if (restartCue_.empty() && modeTheFirmwareKeeps(lastMode_[n]) &&
          modes::of(mode) == modes::Stop && !modeSent_[n]) {
        restartCue_ = "station " + std::to_string(n + 1) + "'s mode fell from " + lastMode_[n] +
                      " to STOP with no line sent";
      }
      lastMode_[n] = mode;
      modeSent_[n] = false;
    }
    overheatSent_ = false;
    if (!restartCue_.empty()) {
      event(t, "restart", "controller restarted (" + restartCue_ + ")");
      restartCue_.clear();
      gapRow(t, "controller restart");
      double tt = t;
      readSettingsGroups(&tt);
      return;
    }
    std::string row = timeText(t);
    for (const commission::Column& c : commission::recordingColumns()) {
      if (c.key.empty()) continue;
      row += ',';
      if (c.key == "OVERHEAT") {
        row += overheat_;
      } else if (j.contains(c.key)) {
        row += cellOf(j[c.key]);
      }
    }
    std::fprintf(out_, "%s\n", row.c_str());
    ++rows_;
  }

  const Options& o_;
  const commission::Plan& plan_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<HoldClock> hold_;
  uint64_t t0Ms_ = 0;            // controller time of the plan's time 0 (clock hold)
  Clock::time_point start_;      // the plan's time 0 on the host clock
  Clock::time_point wallStart_;  // the run's start
  Clock::time_point lostWall_;
  uint64_t lostMs_ = 0;
  FILE* out_ = nullptr;
  json sys_;
  std::vector<std::string> startSettings_;
  std::string overheat_;
  bool overheatSent_ = false;
  uint64_t nextOverheatMs_ = 1000;  // the start's SYS_SETTINGS gave time 0's
  std::string lastMode_[kStations];
  bool modeSent_[kStations] = {false, false, false, false};
  std::string restartCue_;
  bool headerWritten_ = false;
  std::string early_;  // event lines from before the header
  size_t rows_ = 0, gaps_ = 0, sentOk_ = 0;
};

}  // namespace

void dryRun(const Options& o, const commission::Plan& plan, FILE* out) {
  std::fprintf(out, "# qelo-record --dry-run: nothing is sent\n");
  std::fprintf(out, "# controller: %s\n", o.controller.c_str());
  std::fprintf(out, "# clock: %s\n", o.hold.empty() ? "host" : ("hold " + o.hold).c_str());
  std::fprintf(out, "# plan: %s, station %d, end at %s s\n", o.planPath.c_str(), o.station,
               timeText(static_cast<double>(plan.endMs) / 1000.0).c_str());
  std::string settings;
  for (const char* g : kSettingsGroups) settings += (settings.empty() ? "" : " ") + getLine(g);
  std::fprintf(out, "t=0.000 read %s\n", settings.c_str());
  for (size_t i = 0; i < plan.lines.size(); ++i) {
    const commission::PlanLine& l = plan.lines[i];
    const std::string t = timeText(static_cast<double>(l.atMs) / 1000.0);
    std::fprintf(out, "t=%s send %s\n", t.c_str(), l.line.c_str());
    // The settings are read once after the lines of one time.
    if (i + 1 == plan.lines.size() || plan.lines[i + 1].atMs != l.atMs) {
      std::fprintf(out, "t=%s read %s\n", t.c_str(), settings.c_str());
    }
  }
  const std::vector<Step> steps = schedule(plan, o.rateHz);
  std::fprintf(out, "poll %s at %g Hz from 0.000 to %s s and at each line: %zu polls\n",
               getLine("OP_SETTINGS").c_str(), o.rateHz,
               timeText(static_cast<double>(plan.endMs) / 1000.0).c_str(), steps.size());
  std::fprintf(out, "poll %s once a second: %llu polls\n", getLine("OVERHEAT").c_str(),
               static_cast<unsigned long long>(plan.endMs / 1000));
}

int runRecording(const Options& o, const commission::Plan& plan) {
  Run r(o, plan);
  return r.go();
}

}  // namespace record
