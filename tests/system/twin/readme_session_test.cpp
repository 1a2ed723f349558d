// The README's first session, played as it is written there: what the user is told they will
// see is what the twin does.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/harness.h"
#include "support/subprocess.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The section of the README that tells the first session.
std::string firstSession() {
  const std::string readme = readFile(std::string(QELO_SOURCE_DIR) + "/README.md");
  const size_t a = readme.find("## A first session");
  const size_t b = readme.find("\n## ", a + 1);
  return a == std::string::npos ? "" : readme.substr(a, b - a);
}

// The command lines it has the user type: the indented lines that are JSON objects.
std::vector<std::string> typedLines(const std::string& section) {
  std::vector<std::string> lines;
  std::istringstream in(section);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 5, "    {") == 0) lines.push_back(line.substr(4));
  }
  return lines;
}

TEST(ReadmeFirstSession, GivesWhatTheReadmeSays) {
  const std::string section = firstSession();
  const std::vector<std::string> lines = typedLines(section);
  ASSERT_EQ(lines.size(), 4u) << section;

  // Typed one after the other, the last one once the pressure has settled.
  const std::string dir = qtest::makeTempDir("readme");
  std::ostringstream yaml;
  yaml << "serial_open: true\nend: 200s\nevents:\n";
  const char* at[] = {"0", "2s", "5s", "199s"};
  for (size_t i = 0; i < lines.size(); ++i) {
    yaml << "  - at: " << at[i] << "\n    send: '" << lines[i] << "'\n";
  }
  std::ofstream(dir + "/session.yaml") << yaml.str();
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--scenario", dir + "/session.yaml", "--serial", "stdio",
                       "--http", "127.0.0.1:0", "--trend", dir + "/trend.csv", "--no-progress"}));
  ASSERT_EQ(p.wait(120000), 0) << p.err();

  // The settings lines get no reply on the serial port; each GET line gets one line of JSON.
  std::vector<std::string> replies;
  std::istringstream out(p.out());
  std::string line;
  while (std::getline(out, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '{') replies.push_back(line);
  }
  ASSERT_EQ(replies.size(), 2u) << p.out();
  EXPECT_EQ(replies[0].compare(0, 17, "{\"Station1_MODE\":"), 0) << replies[0];
  EXPECT_EQ(replies[1], "{\"Pressure1_STATE\":18}");

  // The pressure: held by the overflow at about 29 pu during the 10 s start-up phase, then
  // across the 20 pu setpoint, settling at about 18.2 pu inside the loop's 3 pu dead band.
  std::ifstream trend(dir + "/trend.csv");
  std::getline(trend, line);
  const std::vector<std::string> head = qtest::splitCsvLine(line);
  size_t t = 0, p1 = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == "t_s") t = i;
    if (head[i] == "p1") p1 = i;
  }
  ASSERT_GT(p1, 0u);
  double crossed = -1, last = 0, peakInStartUp = 0;
  while (std::getline(trend, line)) {
    const std::vector<std::string> row = qtest::splitCsvLine(line);
    const double time = std::stod(row[t]), pressure = std::stod(row[p1]);
    if (time > 2 && time <= 12 && pressure > peakInStartUp) peakInStartUp = pressure;
    if (crossed < 0 && time > 12 && pressure < 20.0) crossed = time;
    last = pressure;
  }
  EXPECT_NEAR(peakInStartUp, 29.0, 1.0);
  EXPECT_GT(crossed, 12.0) << "the pressure never came down through the setpoint";
  EXPECT_NEAR(last, 18.2, 0.3);
  EXPECT_LT(20.0 - last, 3.0) << "outside the dead band";
  for (const char* said :
       {"about 29 pu", "settles at about 18.2 pu", "±3 pu dead band",
        "settings lines get no reply on the serial port", "lasts half a second of wall time"}) {
    EXPECT_NE(section.find(said), std::string::npos) << "the README no longer says: " << said;
  }

  // The README quotes the line that names the served port, as the twin writes it, and has the
  // curl line use that port.
  const std::regex served(
      R"(\[twin\] controller port 80 \(controller address [0-9.]+\) is served on 127\.0\.0\.1:)");
  EXPECT_TRUE(std::regex_search(p.err(), served)) << p.err();
  EXPECT_TRUE(std::regex_search(section, served)) << section;
  EXPECT_NE(section.find("on the port of the `is served on` line"), std::string::npos);
}

}  // namespace
