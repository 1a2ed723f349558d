// qelo-tune: runs of the twin (one qelo-sim process each, since the firmware module's statics
// are the process's), the search over them with NLopt, and the safety campaigns of the proof.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <nlopt.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "commission/tune/tune.h"
#include "twin/scenario/scenario_writer.h"

// POSIX leaves this declaration to the program; it passes the parent's environment on to each
// twin.
extern char** environ;

namespace tune {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shared by all threads and all searches of the process, so that no two runs get the same folder.
std::atomic<uint64_t> runCounter{0};

// Runs a program with its output in `logPath`; its exit status, or -1 when it did not exit.
int runProgram(const std::vector<std::string>& args, const std::string& logPath) {
  // The pointers refer to the strings in args, which outlive the spawn call. The list must end
  // with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to come after the log is opened as descriptor 1: the actions run in order, and this one
  // sends standard error to the same file, where firstProblem looks for messages.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  // Takes argv[0] as a path and doesn't search PATH, which suits the path that main has already
  // tested.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR only means wait again.
  // Any other error gives up with -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal has no exit status and gives -1, which callers treat as a failure
  // like any other non-zero value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The run's scenario: the candidate's line at time 0, then the plan.
std::string scenarioText(const RunConfig& rc, const Settings& s) {
  twin::ScenarioHeader h;
  h.name = "qelo-tune candidate";
  twin::ScenarioWriter w;
  std::string out = w.header(h);
  const auto send = [](const std::string& line) {
    return twin::jsonKeyLines({{"send", line}}, twin::KeyOrder::Sorted);
  };
  // The candidate's line is written before those of the plan, so it also precedes a plan line
  // timed at 0.
  out += w.event(0, send(settingsLine(s, rc.station, rc.withDt)));
  for (const PlanLine& l : rc.plan.lines) out += w.event(l.atMs, send(l.line));
  return out + w.end(rc.plan.endMs);
}

// The first line of the log that says what went wrong.
std::string firstProblem(const std::string& log, const std::string& mark) {
  std::istringstream in(log);
  std::string l, last;
  while (std::getline(in, l)) {
    // Returns the first line with the mark. Without one, the last non-empty line serves as the
    // best hint, or an empty string for an empty log, so a caller that needs the mark itself must
    // test for it.
    if (l.find(mark) != std::string::npos) return l;
    if (!l.empty()) last = l;
  }
  return last;
}

}  // namespace

// Threads draw the next index from one shared counter, so a slow run doesn't hold up the others.
// It returns only when all indices are done, which lets callers pass lambdas that capture locals
// by reference. fn must not throw, as an exception leaving a thread ends the program.
void parallelFor(int n, int jobs, const std::function<void(int)>& fn) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  // Never more threads than work, and at least one; with n = 0 that one finds no index and ends.
  const int threads = std::max(1, std::min(jobs, n));
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&]() {
      for (int k = next++; k < n; k = next++) fn(k);
    });
  }
  for (std::thread& t : pool) t.join();
}

// Safe to call from several threads, as each run has its own folder, log and key-value store. An
// empty keepTrend puts the trend in that folder, where it is deleted at the end.
Figures evaluate(const RunConfig& rc, const Settings& s, const std::string& keepTrend) {
  const fs::path dir = fs::path(rc.workDir) / ("run-" + std::to_string(runCounter++));
  std::error_code ec;
  fs::create_directories(dir / "kv", ec);
  Figures f;
  const std::string scenario = (dir / "plan.yaml").string();
  const std::string trend = keepTrend.empty() ? (dir / "trend.csv").string() : keepTrend;
  {
    std::ofstream out(scenario);
    out << scenarioText(rc, s);
    if (!out.flush()) {
      f.error = "cannot write " + scenario;
      return f;
    }
  }
  const std::string log = (dir / "log.txt").string();
  // Port 0 has the system pick a free port, so twins running side by side don't compete for one.
  const int status = runProgram(
      {rc.sim, "--scenario", scenario, "--machine", rc.machine, "--kv-dir", (dir / "kv").string(),
       "--serial", "none", "--http", "127.0.0.1:0", "--no-progress", "--trend", trend,
       "--trend-period", std::to_string(rc.trendPeriodMs) + "ms"},
      log);
  std::string why;
  if (status != 0) {
    f.error = "the twin stopped with status " + std::to_string(status) + ": " +
              firstProblem(readAll(log), "qelo-sim:");
  } else if (!figuresFromTrend(trend, rc.station, rc.plan, rc.weights, &f, &why)) {
    f.ok = false;
    f.error = why;
  }
  // Comes last because the log and the trend are read from this folder. A trend kept by the
  // caller's request lies elsewhere and survives.
  fs::remove_all(dir, ec);
  return f;
}

SearchResult search(const RunConfig& rc, const Settings& inForce, const Figures& inForceFigures,
                    const SearchOptions& o) {
  const bool dt = o.tuneDt;
  const size_t dims = searchBounds(dt).size();
  std::mutex m;
  std::map<Settings, Figures> seen;
  // Seeds the cache with the baseline that main has already run, so meeting those settings again
  // costs no run.
  seen[inForce] = inForceFigures;
  std::atomic<int> evaluations{0};
  // Every candidate is rounded as it would be sent, and evaluated once.
  auto cost = [&](const std::vector<double>& u) -> Figures {
    const Settings s = fromUnit(u, inForce, dt);
    {
      // Held only for the lookup and again for the store, not while the twin runs; otherwise the
      // jobs would run one at a time.
      std::lock_guard<std::mutex> lock(m);
      const auto it = seen.find(s);
      if (it != seen.end()) return it->second;
    }
    Figures f = evaluate(rc, s);
    ++evaluations;
    // An infinite cost sorts a failed candidate behind each one that ran, and the final choice
    // skips it by its ok flag.
    if (!f.ok) f.cost = HUGE_VAL;
    std::lock_guard<std::mutex> lock(m);
    seen[s] = f;
    return f;
  };

  // First sweep: the settings in force and a Halton sequence over the whole space, all at once.
  static const int kPrimes[] = {2, 3, 5, 7, 11};
  // The settings in force are always point 0, so there is a point to start from even with no
  // samples.
  std::vector<std::vector<double>> points{toUnit(inForce, dt)};
  for (int k = 1; k <= o.samples; ++k) {
    std::vector<double> u;
    for (size_t d = 0; d < dims; ++d) {
      // Mirrors the digits of k about the point, in a different prime base for each dimension. For
      // k = 6, base 2 (110) gives 0.375 and base 3 (20) gives 2/9. k starts at 1 because 0 would
      // give the corner where all are 0. One prime is needed per dimension, so five is the limit.
      double x = 0, f = 1.0 / kPrimes[d];
      for (int i = k; i > 0; i /= kPrimes[d], f /= kPrimes[d]) x += f * (i % kPrimes[d]);
      u.push_back(x);
    }
    points.push_back(u);
  }
  std::vector<double> sweep(points.size());
  parallelFor(static_cast<int>(points.size()), o.jobs,
              [&](int k) { sweep[k] = cost(points[k]).cost; });

  // Local searches (Nelder-Mead, NLopt) from the best distinct points, side by side.
  std::vector<int> order(points.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  // Stable, so equal costs keep the order of the sweep and the starting points don't depend on
  // thread timing.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sweep[a] < sweep[b]; });
  const int starts = std::min<int>(o.starts, static_cast<int>(order.size()));
  std::vector<std::vector<double>> found(starts);
  std::vector<double> foundCost(starts, HUGE_VAL);
  parallelFor(starts, o.jobs, [&](int k) {
    std::vector<double> x = points[order[k]];
    foundCost[k] = sweep[order[k]];
    found[k] = x;
    // NLopt takes a limit of 0 as no limit, so a request for no local runs has to leave before the
    // optimiser is set up.
    if (o.evalsPerStart <= 0) return;
    nlopt::opt opt(nlopt::LN_NELDERMEAD, static_cast<unsigned>(dims));
    opt.set_lower_bounds(std::vector<double>(dims, 0.0));
    opt.set_upper_bounds(std::vector<double>(dims, 1.0));
    // The search works in the unit cube, so 0.08 is a first step of 8 % of each setting's range as
    // mapped by fromUnit.
    opt.set_initial_step(std::vector<double>(dims, 0.08));
    opt.set_maxeval(o.evalsPerStart);
    opt.set_xtol_abs(1e-3);
    // NLopt takes a plain function and a data pointer, so the capturing lambda is reached through
    // this struct, which must outlive optimize.
    struct Ctx {
      decltype(cost)* f;
    } ctx{&cost};
    opt.set_min_objective(
        [](const std::vector<double>& u, std::vector<double>&, void* data) {
          const double c = (*static_cast<Ctx*>(data)->f)(u).cost;
          // Gives the optimiser a huge but finite number for a failed run, as the simplex does
          // arithmetic on the costs.
          return std::isfinite(c) ? c : 1e300;
        },
        &ctx);
    double best = 0;
    try {
      opt.optimize(x, best);
    } catch (const std::exception&) {
      // Stopped early (a round-off or a limit): x holds the best point met.
    }
    if (best < foundCost[k]) {
      foundCost[k] = best;
      found[k] = x;
    }
  });

  // The best of everything evaluated; ties go to the earlier in the settings' order, so the
  // result does not depend on which thread finished first.
  SearchResult r;
  r.best = inForce;
  r.bestFigures = inForceFigures;
  for (const auto& kv : seen) {
    // The strict comparison keeps the settings in force unless something really costs less. The
    // map is read without the lock because the worker threads have been joined.
    if (kv.second.ok && kv.second.cost < r.bestFigures.cost) {
      r.best = kv.first;
      r.bestFigures = kv.second;
    }
  }
  r.evaluations = evaluations;
  return r;
}

// Runs one campaign per seed and holds only if each exits with 0. A broken property and a campaign
// that failed to run are kept apart, with the first of each by seed order, not by finishing order.
ProofResult prove(const std::string& sim, const std::string& machine,
                  const std::string& settingsLine, const std::vector<uint64_t>& seeds,
                  double hoursEach, int jobs, const std::string& workDir) {
  ProofResult r;
  r.seeds = seeds;
  std::vector<int> status(seeds.size(), 0);
  std::vector<std::string> logs(seeds.size());
  char hours[32];
  std::snprintf(hours, sizeof hours, "%g", hoursEach);
  parallelFor(static_cast<int>(seeds.size()), jobs, [&](int k) {
    const fs::path dir = fs::path(workDir) / ("proof-" + std::to_string(seeds[k]));
    std::error_code ec;
    fs::create_directories(dir / "kv", ec);
    const std::string log = (dir / "log.txt").string();
    status[k] = runProgram(
        {sim, "--campaign", std::to_string(seeds[k]), "--campaign-hours", hours,
         "--campaign-settings", settingsLine, "--campaign-out", (dir / "campaign.yaml").string(),
         "--machine", machine, "--kv-dir", (dir / "kv").string(), "--serial", "none", "--http",
         "127.0.0.1:0", "--no-progress", "--stop-on-violation"},
        log);
    logs[k] = readAll(log);
    fs::remove_all(dir, ec);
  });
  r.held = true;
  for (size_t k = 0; k < seeds.size(); ++k) {
    const std::string violation = firstProblem(logs[k], "[safety] VIOLATION");
    // Status 1 alone isn't enough: firstProblem falls back to the last log line when there is no
    // violation, so the text is tested too. A status 1 without it counts as a campaign that did
    // not run.
    if (status[k] == 1 && violation.find("VIOLATION") != std::string::npos) {
      if (r.violation.empty()) r.violation = "seed " + std::to_string(seeds[k]) + ": " + violation;
      r.held = false;
    } else if (status[k] != 0) {
      if (r.error.empty()) {
        r.error = "the campaign of seed " + std::to_string(seeds[k]) + " did not run (status " +
                  std::to_string(status[k]) + "): " + firstProblem(logs[k], "qelo-sim:");
      }
      r.held = false;
    }
    // Adds up the requested length: 16 seeds of 1 h give 16 controller hours.
    r.hours += hoursEach;
  }
  return r;
}

}  // namespace tune
