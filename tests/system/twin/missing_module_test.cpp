// The twin started with an expansion module missing.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/subprocess.h"

namespace qtest {
namespace {

TEST(Twin, StartedWithAModuleMissingShowsItAbsentAndKeepsRunning) {
  Subprocess p;
  const std::string kv = makeTempDir("twin-kv");
  // The list goes by position: none in second place leaves Analog 1 absent, which gives the 0
  // expected below.
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--clock", "virtual", "--speed", "0", "--run-for", "30000",
                       "--kv-dir", kv, "--expansions", "analog,none,digital,digital"}));
  // Digital 1 comes last of the four presence lines, so once it arrives the whole block compared
  // next is already in out().
  ASSERT_TRUE(p.waitForOutput("Digital 1 = 1\r\n", 10000)) << p.out() << p.err();
  EXPECT_NE(p.out().find("Analog 0 = 1\r\nAnalog 1 = 0\r\nDigital 0 = 1\r\nDigital 1 = 1\r\n"),
            std::string::npos)
      << p.out();
  EXPECT_EQ(p.wait(60000), 0) << p.err();
  EXPECT_NE(p.err().find("stopped at"), std::string::npos) << p.err();
  EXPECT_EQ(p.err().find("watchdog expired"), std::string::npos) << p.err();
}

TEST(Twin, RejectsAnUnknownModuleKind) {
  Subprocess p;
  // With no --run-for, a twin that accepted the list would keep running and wait would time out
  // with -1 instead of 2.
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--expansions", "analog,relay"}));
  EXPECT_EQ(p.wait(10000), 2);
  EXPECT_NE(p.err().find("relay"), std::string::npos) << p.err();
}

}  // namespace
}  // namespace qtest
