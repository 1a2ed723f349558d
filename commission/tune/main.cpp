// qelo-tune: searches a station's pressure loop settings on the twin of a machine, then proves
// the best ones with safety campaigns before it recommends them. It sends nothing to a
// controller: the engineer sends the line it writes.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commission/lib/command_line.h"
#include "commission/tune/tune.h"
#include "twin/files/machine_config.h"
#include "twin/record/plot.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Puts the program's name on each refusal and hands back the exit status, so that main can end
// with return refuse(...).
int refuse(const std::string& why) {
  return commission::refuse("qelo-tune", why);
}

// Follows the running program's own link under /proc, so the twin is found whatever the working
// directory or PATH. When the link can't be read the bare name is returned, which then resolves
// against the working directory.
std::string besideMe(const std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? name : (self.parent_path() / name).string();
}

// "1-8" or "1,5,9" or a mix.
bool parseSeeds(const std::string& text, std::vector<uint64_t>* out) {
  std::vector<uint64_t> seeds;
  std::istringstream in(text);
  std::string item;
  // Each item between commas is one seed or one range, and ranges expand in the order written:
  // "3,7,20-23" gives 3, 7, 20, 21, 22, 23. One bad item refuses the whole list.
  while (std::getline(in, item, ',')) {
    const size_t dash = item.find('-');
    char* end = nullptr;
    const unsigned long long a = std::strtoull(item.c_str(), &end, 10);
    // strtoull leaves end at the start when it reads no digit, which is how an empty item, as in
    // "1,,3", is told from the seed 0.
    if (end == item.c_str()) return false;
    unsigned long long b = a;
    if (dash != std::string::npos) {
      const std::string tail = item.substr(dash + 1);
      b = std::strtoull(tail.c_str(), &end, 10);
      // The part after the dash must be a number to its last character and not below the first.
      // The span limit keeps a mistyped range from filling memory and starting a flood of
      // campaigns; 1-10001 is the widest range that starts at 1.
      if (end == tail.c_str() || *end || b < a || b - a > 10000) return false;
    } else if (*end) {
      return false;
    }
    for (unsigned long long s = a; s <= b; ++s) seeds.push_back(s);
  }
  // An empty text yields no item and so gets here with no seeds. The caller's list is written only
  // after this check, so a refusal leaves it untouched.
  if (seeds.empty()) return false;
  *out = seeds;
  return true;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Formats one line of the table. The dt flag must be the one given to the heading, or the columns
// after trim_hi shift against their titles.
std::string tableRow(const std::string& name, const tune::Settings& s, const tune::Figures& f,
                     bool dt) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%-16s %8g %9g %7g %7g", name.c_str(), s.p, s.i, s.trimLo,
                s.trimHi);
  std::string row = buf;
  // Pads the period to seven characters by hand: 250 gets four spaces before it. The min keeps the
  // unsigned subtraction from wrapping round when the number is longer than seven digits.
  if (dt)
    row += " " + std::string(7 - std::min<size_t>(7, std::to_string(s.pidDtMs).size()), ' ') +
           std::to_string(s.pidDtMs);
  std::snprintf(buf, sizeof buf, " %10.1f %9.2f %8.1f %7.1f %10.1f %9.1f", f.iae, f.overshoot,
                f.settle, f.limit, f.cost, f.iaeReading);
  // The count of unsettled steps appears only when it isn't zero, so a row without the note had
  // none.
  return row + buf + (f.unsettled ? "  (" + std::to_string(f.unsettled) + " unsettled)" : "");
}

// The one-line form of the figures, used for --figures. It names the pressure the IAE was taken
// from, since figures of the plant's pressure and of the noisy reading are not directly
// comparable.
std::string figuresLine(const tune::Figures& f) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "IAE %.1f pu s, overshoot %.2f pu, settling %.1f s, at a limit %.1f s, cost %.1f "
                "(%d steps, %d unsettled), of the %s",
                f.iae, f.overshoot, f.settle, f.limit, f.cost, f.steps, f.unsettled,
                f.plantPressure ? "plant's pressure" : "reading as reported");
  std::string line = buf;
  // The second IAE is added only when the first was taken from the plant's pressure; otherwise the
  // first is already that of the reading.
  if (f.plantPressure) {
    std::snprintf(buf, sizeof buf, "; IAE of the reading as reported %.1f pu s", f.iaeReading);
    line += buf;
  }
  return line;
}

// Builds the text that goes both to standard output and to table.txt, so the two can't differ.
std::string table(const tune::Settings& inForce, const tune::Figures& fi,
                  const tune::Settings& tuned, const tune::Figures& ft, bool dt) {
  std::string head = "settings              P         I trim_lo trim_hi";
  if (dt) head += "  PIDdt";
  head += "   IAE pu*s overshoot settle_s limit_s       cost  IAE_read\n";
  return head + tableRow("in force", inForce, fi, dt) + "\n" + tableRow("tuned", tuned, ft, dt) +
         "\n";
}

// The keys carry their units (pu s, pu, s), so figures.json can be read without the table's
// heading.
json figuresJson(const tune::Figures& f) {
  return {{"iae_pu_s", f.iae},           {"iae_reading_pu_s", f.iaeReading},
          {"overshoot_pu", f.overshoot}, {"settle_s", f.settle},
          {"limit_s", f.limit},          {"steps", f.steps},
          {"unsettled", f.unsettled},    {"cost", f.cost}};
}

// Pressure before and after on one plot, with the outlet pump.
bool plotCompare(const std::string& before, const std::string& after, int station,
                 const std::string& png, std::string* error) {
  // Finds a column by its name in the CSV's first line. The count starts at 1 because gnuplot
  // numbers columns so: in a header "t,p1,p1_sp" the name p1_sp gives 3.
  auto colOf = [&](const std::string& csv, const std::string& name) {
    std::ifstream in(csv);
    std::string h, c;
    std::getline(in, h);
    std::istringstream s(h);
    for (int k = 1; std::getline(s, c, ','); ++k) {
      if (c == name) return k;
    }
    return 1;
  };
  const std::string n = std::to_string(station);
  // The plant's pressure, which the criteria take (the reading adds the sensor's noise).
  const int p = colOf(before, "p" + n), sp = colOf(before, "p" + n + "_sp"),
            out = colOf(before, "out" + n + "_pct");
  // File names go through the quoting helper because they end up inside a gnuplot script, where a
  // quote in a path would end the string early.
  const auto q = twin::gnuplotQuoted;
  // The reading before the first sensor passes, and the invalid marker, would squash the scale.
  auto valid = [](int c) {
    // Builds a gnuplot expression, not a value: for column 3 it reads ($3 > -100 && $3 < 998 ? $3
    // : NaN). gnuplot draws nothing for NaN and leaves it out of the automatic scale.
    const std::string v = "$" + std::to_string(c);
    return "(" + v + " > -100 && " + v + " < 998 ? " + v + " : NaN)";
  };
  std::ostringstream g;
  // Two plots share one image, and "skip 1" passes over the header line of each CSV. The fixed y
  // range is set only after the pressure plot is drawn, so pressure keeps its automatic scale
  // while the pump gets 0 to 100 % with a small margin.
  g << "set terminal pngcairo size 1000,600 font 'Sans,9'\nset output " << q(png) << "\n"
    << "set datafile separator ','\nset key top right font 'Sans,8'\nset grid\n"
    << "set multiplot layout 2,1\n"
    << "set title 'Station " << n << ": plant pressure, settings in force and tuned'\n"
    << "set ylabel 'pressure (pu)'\n"
    << "plot " << q(before) << " using 1:" << sp
    << " skip 1 with lines dt 2 lw 2 lc rgb '#1e90ff' title 'setpoint', " << q(before)
    << " using 1:" << valid(p) << " skip 1 with lines lc rgb '#b22222' title 'in force', "
    << q(after) << " using 1:" << valid(p)
    << " skip 1 with lines lw 2 lc rgb '#2e8b57' title 'tuned'\n"
    << "set title 'Station " << n << ": outlet pump'\nset ylabel 'outlet pump (%)'\n"
    << "set xlabel 'controller time (s)'\nset yrange [-2:102]\n"
    << "plot " << q(before) << " using 1:" << out
    << " skip 1 with lines lw 2 lc rgb '#b22222' title 'in force', " << q(after)
    << " using 1:" << out << " skip 1 with lines lc rgb '#2e8b57' title 'tuned'\nunset multiplot\n";
  return twin::runGnuplot(g.str(), png, error);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Tunes one station's pressure loop on the twin of a machine, and proves the settings\n"
      "with safety campaigns before it recommends them.",
      "qelo-tune"};
  std::string machine, plan, out, report, weightsText, inForceSource, seedsText = "1-16";
  // These initial values are the defaults that the option texts state, so a change here needs the
  // same change in the help below.
  std::string sim = besideMe("qelo-sim");
  std::string figuresOf;
  int station = 0;
  bool allowDt = false;
  // hardware_concurrency may return 0 when the number of cores is unknown; one job is then used,
  // because 0 would be refused below.
  const unsigned cores = std::thread::hardware_concurrency();
  int jobs = cores ? static_cast<int>(cores) : 1;
  double proofHours = 1.0;
  tune::SearchOptions so;
  app.set_help_flag("--help", "this text");
  app.add_option("--machine", machine,
                 "the twin's machine file (the one qelo-fit wrote, or any\n"
                 "qelo-sim --machine file); required but with --figures")
      ->type_name("MACHINE.yaml");
  // Only the station and the plan are marked required for the parser. The machine and the output
  // file depend on whether --figures is given, so they are checked by hand further down.
  app.add_option("--station", station, "the station to tune, 1 to 4")->required()->type_name("N");
  app.add_option("--plan", plan,
                 "the plan whose steps the loop is tuned to: YAML of timed\n"
                 "'send' lines, written for station 1 (docs/commissioning/)")
      ->required()
      ->type_name("PLAN.yaml");
  app.add_option("--out", out,
                 "where the recommended line is written, a JSON object; not\n"
                 "written when the proof fails; required but with --figures")
      ->type_name("SETTINGS.json");
  app.add_option("--report", report,
                 "folder for figures.json, table.txt, the trends before and\n"
                 "after and their plots (PNG)")
      ->type_name("DIR");
  app.add_option("--settings-in-force", inForceSource,
                 "the settings in force: a JSON object, a file holding one, or\n"
                 "a recording of qelo-record (its header); default: the\n"
                 "power-up values")
      ->type_name("JSON|REC.csv");
  app.add_option("--weights", weightsText,
                 "weights of the criteria (default\n"
                 "iae=1,overshoot=10,settle=1,limit=1)")
      ->type_name("LIST");
  app.add_flag("--allow-pid-dt", allowDt,
               "search the sensor period PIDdt_SETPOINT too (it paces every\n"
               "station's loop)");
  app.add_option("--jobs", jobs, "twins run at once (default: the cores)")->type_name("N");
  app.add_option("--samples", so.samples, "points of the first sweep (default 64)")->type_name("N");
  app.add_option("--starts", so.starts, "local searches from the best of them (default 12)")
      ->type_name("N");
  app.add_option("--evals", so.evalsPerStart, "twin runs of each local search (default 60)")
      ->type_name("N");
  app.add_option("--proof-seeds", seedsText,
                 "seeds of the safety campaigns, e.g. 1-16 or 3,7,20-23\n"
                 "(default 1-16)")
      ->type_name("LIST");
  app.add_option("--proof-hours", proofHours, "controller hours of each campaign (default 1)")
      ->type_name("H");
  app.add_option("--figures", figuresOf,
                 "no search: the figures of a recording of the plan on the\n"
                 "machine (qelo-record, e.g. after the line was sent), or of a\n"
                 "trend of qelo-sim")
      ->type_name("REC.csv");
  app.add_option("--sim", sim, "the twin to run (default: qelo-sim beside this program)")
      ->type_name("PATH");
  app.footer(
      "Nothing is sent to a controller. Exit status: 0 with a recommendation (SETTINGS.json\n"
      "written), 1 when a campaign of the proof broke a safety property or could not run\n"
      "(nothing written), 2 for bad options, a bad plan, machine file or settings in force.");
  // A false return means the program is to end now with the status the parser set, and no later
  // check runs.
  int status = 0;
  if (!commission::parseCommandLine(app, argc, argv, &status)) return status;

  // Everything that can be refused is refused before the first run.
  if (station < 1 || station > 4)
    return refuse("--station is 1 to 4, not " + std::to_string(station));
  if (jobs < 1) return refuse("--jobs is 1 or more");
  if (so.samples < 0 || so.starts < 0 || so.evalsPerStart < 0) {
    return refuse("--samples, --starts and --evals are 0 or more");
  }
  // Written as not above 0 instead of at or below 0, so that NaN, which fails each comparison, is
  // refused as well.
  if (!(proofHours > 0) || proofHours > 1000)
    return refuse("--proof-hours is above 0, at most 1000");
  std::vector<uint64_t> seeds;
  if (!parseSeeds(seedsText, &seeds)) {
    return refuse("--proof-seeds takes seeds and ranges such as 1-8 or 3,7,20-23");
  }
  std::string error;
  // This branch returns before the checks for a machine, an output file and the twin, as it only
  // reads a recording. It starts no process and makes no temporary folder.
  if (!figuresOf.empty()) {
    // What a recording shows, by the same criteria as the prediction.
    tune::Plan p;
    tune::Weights w;
    if (!tune::loadPlan(plan, station, &p, &error)) return refuse(error);
    // Without --weights the default-constructed weights stay in force, here and in the search, so
    // a recording and a prediction are costed alike when the option is given alike.
    if (!weightsText.empty() && !tune::parseWeights(weightsText, &w, &error)) return refuse(error);
    tune::Figures f;
    if (!tune::figuresFromTrend(figuresOf, station, p, w, &f, &error)) return refuse(error);
    std::printf("%s, station %d, over %s:\n%s\n", figuresOf.c_str(), station, plan.c_str(),
                figuresLine(f).c_str());
    return 0;
  }
  if (machine.empty()) return refuse("--machine is required\nqelo-tune --help lists the options.");
  if (out.empty()) return refuse("--out is required\nqelo-tune --help lists the options.");
  // Tested here because a twin that can't be started would otherwise show up only as a failed
  // first run, with a less direct message.
  if (access(sim.c_str(), X_OK) != 0) return refuse("no twin at " + sim + " (give --sim PATH)");
  twin::MachineConfig mc;
  // The file is parsed here to refuse a bad one early. The runs don't use mc: each twin process
  // gets the path and loads the file itself.
  if (!twin::loadMachineConfig(machine, &mc, &error)) return refuse("--machine " + error);
  tune::RunConfig rc;
  rc.sim = sim;
  rc.machine = fs::absolute(machine).string();
  rc.station = station;
  if (!tune::loadPlan(plan, station, &rc.plan, &error)) return refuse(error);
  if (!weightsText.empty() && !tune::parseWeights(weightsText, &rc.weights, &error)) {
    return refuse(error);
  }
  // Starts from the power-up values, which stay when --settings-in-force isn't given. They are
  // both the baseline of the comparison and a starting point of the search.
  tune::Settings inForce;
  if (!inForceSource.empty() &&
      !tune::readSettingsInForce(inForceSource, station, &inForce, &error)) {
    return refuse(error);
  }
  // A sensor period other than the power-up one is part of every run's line.
  rc.withDt = allowDt || inForce.pidDtMs != tune::Settings().pidDtMs;
  so.jobs = jobs;
  so.tuneDt = allowDt;
  if (!report.empty()) {
    std::error_code ec;
    // An existing folder is no error here, so a report can be written again into the same place.
    // Creating it now avoids a long search whose results have nowhere to go.
    fs::create_directories(report, ec);
    if (ec) return refuse("--report " + report + ": " + ec.message());
  }
  // Fallback pattern, used when the folder named by TMPDIR can't take a new directory.
  char tmpl[] = "/tmp/qelo-tune-XXXXXX";
  const char* tmpEnv = std::getenv("TMPDIR");
  std::string tmpPattern =
      (tmpEnv && *tmpEnv ? std::string(tmpEnv) : std::string("/tmp")) + "/qelo-tune-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated array. Its result
  // points into that array, which is why pattern and tmpl live until main ends.
  std::vector<char> pattern(tmpPattern.begin(), tmpPattern.end());
  pattern.push_back('\0');
  const char* work = mkdtemp(pattern.data());
  if (!work) work = mkdtemp(tmpl);
  if (!work) return refuse("cannot make a temporary folder");
  rc.workDir = work;
  // Removes the work folder at whichever return main takes from here on, including a failed proof.
  // It must follow the creation of the folder and needs no call at the exits.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{work};

  std::fprintf(stderr, "[tune] station %d, plan %s (%zu steps, %.0f s), machine %s, %d jobs\n",
               station, plan.c_str(), rc.plan.stepsMs.size(), rc.plan.endMs / 1000.0,
               machine.c_str(), jobs);
  // The baseline run. The search keeps a candidate only when its cost is below this one, so
  // without a valid baseline there is nothing to compare with and the program ends.
  const tune::Figures fi = tune::evaluate(rc, inForce);
  if (!fi.ok) return refuse("the settings in force do not run on the twin: " + fi.error);
  const tune::SearchResult sr = tune::search(rc, inForce, fi, so);
  // References into sr, which therefore has to stay alive until the report and the recommendation
  // are written.
  const tune::Settings& tuned = sr.best;
  const tune::Figures& ft = sr.bestFigures;
  // The search counts only its own runs; the 1 is the baseline run made just above. With 700 runs
  // in the search this prints 701.
  std::fprintf(stderr, "[tune] %d runs of the twin\n", sr.evaluations + 1);
  const std::string tbl = table(inForce, fi, tuned, ft, rc.withDt);
  std::printf("Predicted on %s over %s, station %d:\n%s", machine.c_str(), plan.c_str(), station,
              tbl.c_str());
  // Shows the prediction before the proof starts, which may take long. Output sent to a pipe or a
  // file would otherwise sit in the buffer until later.
  std::fflush(stdout);

  if (!report.empty()) {
    const std::string before = (fs::path(report) / "before.csv").string();
    const std::string after = (fs::path(report) / "after.csv").string();
    // Both settings are run once more because evaluate deletes the trend of an ordinary run with
    // its folder; a path as third argument makes it keep the trend there. These two runs are not
    // part of the printed count.
    tune::evaluate(rc, inForce, before);
    tune::evaluate(rc, tuned, after);
    std::string why;
    for (const auto& pair :
         {std::make_pair(before, "before.png"), std::make_pair(after, "after.png")}) {
      // A plot that can't be drawn is reported and passed over: plots don't decide the
      // recommendation, so the proof still goes ahead.
      if (!twin::plotTrend(pair.first, (fs::path(report) / pair.second).string(), {station},
                           &why)) {
        std::fprintf(stderr, "[tune] %s\n", why.c_str());
      }
    }
    if (!plotCompare(before, after, station, (fs::path(report) / "compare.png").string(), &why)) {
      std::fprintf(stderr, "[tune] %s\n", why.c_str());
    }
  }

  // The proof: campaigns with the tuned settings held in force, on the same machine.
  const std::string line = tune::settingsLine(tuned, station, allowDt);
  const std::string held = tune::settingsLine(tuned, station, rc.withDt);
  std::fprintf(stderr, "[tune] proving: %zu campaigns of %g h with %s\n", seeds.size(), proofHours,
               held.c_str());
  const tune::ProofResult pr = tune::prove(sim, rc.machine, held, seeds, proofHours, jobs, work);
  // Seeds as runs: 1-16, or 3,7,20-23.
  std::string seedList;
  // Extends e while the next seed is one higher, prints the run and goes on after it. Seeds 3, 7,
  // 20, 21, 22, 23 become "3,7,20-23", and a run of one has no dash.
  for (size_t k = 0; k < seeds.size();) {
    size_t e = k;
    while (e + 1 < seeds.size() && seeds[e + 1] == seeds[e] + 1) ++e;
    seedList +=
        (k ? "," : "") + std::to_string(seeds[k]) + (e > k ? "-" + std::to_string(seeds[e]) : "");
    k = e + 1;
  }
  std::printf(
      "Proof: %zu safety campaigns (--check-safety), seeds %s, %s controller hours on %s: "
      "%s\n",
      seeds.size(), seedList.c_str(), fixed(pr.hours, 2).c_str(), machine.c_str(),
      pr.held ? "every property held" : "FAILED");

  // Written before the verdict is acted on, so a failed proof also leaves its figures, its
  // violation and its error in the report.
  if (!report.empty()) {
    json r = {
        {"station", station},
        {"machine", machine},
        {"plan", plan},
        {"weights",
         {{"iae", rc.weights.iae},
          {"overshoot", rc.weights.overshoot},
          {"settle", rc.weights.settle},
          {"limit", rc.weights.limit}}},
        {"in_force",
         {{"line", tune::settingsLine(inForce, station, rc.withDt)}, {"figures", figuresJson(fi)}}},
        {"tuned", {{"line", line}, {"figures", figuresJson(ft)}}},
        {"runs", sr.evaluations + 1},
        {"proof",
         {{"seeds", seeds},
          {"hours", pr.hours},
          {"held", pr.held},
          {"violation", pr.violation},
          {"error", pr.error}}}};
    std::ofstream f(fs::path(report) / "figures.json");
    f << r.dump(2) << "\n";
    std::ofstream t(fs::path(report) / "table.txt");
    t << tbl;
  }

  // Returns before the output file is opened, so settings that failed the proof never reach it. A
  // broken safety property is named in preference to a campaign that could not run.
  if (!pr.held) {
    std::printf("No recommendation: %s\n",
                !pr.violation.empty() ? pr.violation.c_str() : pr.error.c_str());
    std::printf("%s is not written.\n", out.c_str());
    return 1;
  }
  std::ofstream f(out, std::ios::trunc);
  f << line << "\n";
  // The stream buffers its writes, so a full disk or an unwritable path may only show at the
  // flush. Without this check the line would be announced as written when it wasn't.
  if (!f.flush()) return refuse("cannot write " + out);
  std::printf("Recommended line (in %s; send it to the controller yourself):\n%s\n", out.c_str(),
              line.c_str());
  return 0;
}
