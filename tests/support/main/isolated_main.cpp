// Test entry point: each test runs in a child forked from the untouched parent, so it starts from
// power-up values however the binary is run (ctest, directly, shuffled, from an IDE).
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool matchesAny(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(':', start);
    if (end == std::string::npos) end = patterns.size();
    std::string p = patterns.substr(start, end - start);
    if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The filter as the framework reads it: positive patterns, then after '-' the negative ones.
bool selected(const std::string& name, const std::string& filter) {
  size_t dash = filter.find('-');
  std::string pos = filter.substr(0, dash);
  std::string neg = dash == std::string::npos ? "" : filter.substr(dash + 1);
  if (pos.empty()) pos = "*";
  return matchesAny(name, pos) && !matchesAny(name, neg);
}

bool disabled(const char* name) {
  return std::strncmp(name, "DISABLED_", 9) == 0;
}

std::vector<std::string> selectedTests() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
  std::vector<std::string> names;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& info = *suite.GetTestInfo(j);
      if (!alsoDisabled && (disabled(info.test_suite_name()) || disabled(info.name()))) continue;
      std::string name = std::string(info.test_suite_name()) + "." + info.name();
      if (selected(name, filter)) names.push_back(name);
    }
  }
  return names;
}

// Runs one test in a child; true when it passed.
bool runIsolated(const std::string& name, bool brief) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return false;
  }
  if (pid == 0) {
    GTEST_FLAG_SET(filter, name);
    GTEST_FLAG_SET(shuffle, false);
    GTEST_FLAG_SET(repeat, 1);
    if (brief) GTEST_FLAG_SET(brief, true);
    int rc = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::exit(rc);  // exit, not _exit: the leak check and the static destructors run as usual
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    std::printf("[  CRASHED ] %s (signal %d)\n", name.c_str(), WTERMSIG(status));
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing needs no isolation; QELO_TEST_ONE_PROCESS runs everything in one process, to look
  // for state that leaks from test to test.
  if (GTEST_FLAG_GET(list_tests) || std::getenv("QELO_TEST_ONE_PROCESS")) return RUN_ALL_TESTS();

  std::vector<std::string> names = selectedTests();
  const bool many = names.size() > 1;
  int repeat = std::max(1, static_cast<int>(GTEST_FLAG_GET(repeat)));
  std::vector<std::string> failed;
  size_t runs = 0;
  for (int round = 0; round < repeat; ++round) {
    if (GTEST_FLAG_GET(shuffle)) {
      int seed = GTEST_FLAG_GET(random_seed);
      if (seed == 0) {
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        seed = static_cast<int>(now % 99999) + 1;
      }
      seed += round;
      std::printf("Note: running the tests in random order, --gtest_random_seed=%d\n", seed);
      std::mt19937 rng(static_cast<unsigned>(seed));
      std::shuffle(names.begin(), names.end(), rng);
    }
    for (const std::string& name : names) {
      bool ok = runIsolated(name, many);
      ++runs;
      if (many) std::printf("[ %s ] %s\n", ok ? "      OK" : "  FAILED", name.c_str());
      if (!ok) failed.push_back(name);
    }
  }
  if (many || !failed.empty()) {
    std::printf("[==========] %zu tests, each in a process of its own: %zu failed\n", runs,
                failed.size());
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  }
  std::fflush(stdout);
  return failed.empty() ? 0 : 1;
}
