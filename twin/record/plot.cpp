// Plots a trend record: a gnuplot script over the CSV, run to write the PNG.
#include "twin/record/plot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "twin/record/trend.h"

namespace twin {
namespace {

// Gnuplot counts columns from 1, so the index in the header gets one added: "t_s" gives 1, "p1"
// gives 2. A name that is not in the header also gives 1, the time column.
int column(const std::string& name) {
  const auto cols = TrendRecorder::columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i] == name) return static_cast<int>(i) + 1;
  }
  return 1;
}

}  // namespace

// a'b becomes 'a''b'. Other characters pass unchanged, since gnuplot takes a backslash literally
// between single quotes.
std::string gnuplotQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string plotScript(const std::string& csvPath, const std::string& pngPath,
                       const std::vector<int>& stations) {
  std::vector<int> st = stations;
  if (st.empty()) st = {1, 2, 3, 4};
  // One row of two plots per station, 420 pixels high: two stations give a 1600 by 840 image, the
  // default four 1600 by 1680.
  const int rows = static_cast<int>(st.size());
  std::ostringstream g;
  g << "set terminal pngcairo size 1600," << 420 * rows << " font 'Sans,9'\n"
    << "set output " << gnuplotQuoted(pngPath) << "\n"
    << "set datafile separator ','\n"
    << "set datafile missing ''\n"
    << "set key top left horizontal font 'Sans,8'\n"
    << "set grid\n"
    << "set xlabel 'controller time (s)'\n"
    << "set multiplot layout " << rows << ",2\n";
  const std::string f = gnuplotQuoted(csvPath);
  for (int s : st) {
    // The station number goes between stem and tail, as TrendRecorder::columns() builds its names:
    // for station 2, c("p", "_meas") looks up "p2_meas" and gives "22".
    auto c = [&](const std::string& stem, const std::string& tail) {
      return std::to_string(column(stem + std::to_string(s) + tail));
    };
    // Settings persist from one plot to the next within the multiplot, so each plot sets its own
    // title, labels and y2 range. "skip 1" passes over the CSV's header line.
    g << "set title 'Station " << s << ": pressure'\n"
      << "set ylabel 'pressure (pu)'\nset y2label 'pump speed (%)'\n"
      << "set ytics nomirror\nset y2tics\nset y2range [0:105]\n"
      << "plot " << f << " using 1:" << c("p", "")
      << " skip 1 with lines lw 2 lc rgb '#6a0dad' title 'pressure', "
      // The controller's invalid marker (999) would squash the scale: leave it out.
      << f << " using 1:($" << c("p", "_meas") << " < 998 ? $" << c("p", "_meas")
      << " : NaN) skip 1 with lines dt 3 lc rgb '#000000' title 'measured', " << f
      << " using 1:" << c("p", "_sp")
      << " skip 1 with lines lw 2 dt 2 lc rgb '#1e90ff' title 'setpoint', " << f
      << " using 1:" << c("in", "_pct")
      << " skip 1 axes x1y2 with lines lc rgb '#2e8b57' title 'inlet %', " << f
      << " using 1:" << c("out", "_pct")
      << " skip 1 axes x1y2 with lines lc rgb '#d2691e' title 'outlet %'\n";
    // The y2 range up to 4.5 keeps the on/off steps in the bottom quarter, below most of the
    // temperature plot's height. Aux is drawn at 0.9 so that it stays visible beside main when
    // both are on.
    g << "set title 'Station " << s << ": temperatures'\n"
      << "set ylabel 'temperature (°C)'\nset y2label 'heater on'\n"
      << "set y2range [-0.1:4.5]\nset y2tics ('off' 0, 'on' 1)\n"
      << "plot " << f << " using 1:" << c("tf", "")
      << " skip 1 with lines lw 2 lc rgb '#6a0dad' title 'fluid', " << f
      << " using 1:" << c("tf", "_sp")
      << " skip 1 with lines dt 2 lc rgb '#1e90ff' title 'fluid setpoint', " << f
      << " using 1:" << c("tmain", "")
      << " skip 1 with lines lc rgb '#b22222' title 'main heater', " << f
      << " using 1:" << c("taux", "") << " skip 1 with lines lc rgb '#ff8c00' title 'aux heater', "
      << f << " using 1:" << c("main", "_on")
      << " skip 1 axes x1y2 with steps lc rgb '#b22222' title 'main on', " << f << " using 1:($"
      << c("aux", "_on") << "*0.9) skip 1 axes x1y2 with steps lc rgb '#ff8c00' title 'aux on'\n"
      << "set y2tics auto\n";
  }
  g << "unset multiplot\n";
  return g.str();
}

bool plotTrend(const std::string& csvPath, const std::string& pngPath,
               const std::vector<int>& stations, std::string* error) {
  // Checked before anything is run: a station without columns in the record would be drawn from
  // column 1, the time.
  for (int s : stations) {
    if (s < 1 || s > 4) {
      *error = "stations to plot are 1 to 4";
      return false;
    }
  }
  return runGnuplot(plotScript(csvPath, pngPath, stations), pngPath, error);
}

bool runGnuplot(const std::string& script, const std::string& drawing, std::string* error) {
  // A writable array, because mkstemp replaces the X's in place; the resulting name is then used
  // to run gnuplot and to remove the file.
  char scriptPath[] = "/tmp/qelo-plot-XXXXXX";
  const int fd = mkstemp(scriptPath);
  if (fd < 0) {
    *error = "cannot write the plot script";
    return false;
  }
  const bool written =
      write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  ::close(fd);
  // Stays -1 when no child ran; WIFEXITED is false for that value, so a failed fork is reported as
  // a failed drawing.
  int status = -1;
  if (written) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("gnuplot", "gnuplot", scriptPath, static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit leaves the stdio buffers copied from the parent
      // unflushed, and 127 tells the parent that gnuplot could not be started.
      _exit(127);
    }
    if (pid > 0) waitpid(pid, &status, 0);
  }
  // Only after the wait, since gnuplot opens the script by its path.
  unlink(scriptPath);
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = !written ? "cannot write the plot script"
             : WIFEXITED(status) && WEXITSTATUS(status) == 127
                 ? "gnuplot is not installed (Debian package gnuplot-nox)"
                 : "gnuplot failed to draw " + drawing;
    return false;
  }
  return true;
}

}  // namespace twin
