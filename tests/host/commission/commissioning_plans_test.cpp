// The commissioning plans of docs/commissioning/ keep the promises docs/commissioning.md makes
// for a real machine: each loads, lasts at most 30 minutes, ends with its station stopped,
// changes no limit or gain, stays within its pressure and fluid setpoints, never runs the
// outlet pump alone, and holds "I" for a few seconds only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>

#include "commission/lib/plan.h"

namespace {

const std::string kDir = std::string(QELO_SOURCE_DIR) + "/docs/commissioning";

TEST(CommissioningPlans, KeepTheirSafetyPromises) {
  // What a plan may set, and how far.
  const std::set<std::string> allowed = {"Station1_MODE", "Pressure1_SETPOINT", "Flow1_SETPOINT",
                                         "FluidTemperature1_SETPOINT"};
  const std::set<std::string> modes = {"STOP", "RUN", "I"};
  int plans = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDir)) {
    if (entry.path().extension() != ".yaml") continue;
    SCOPED_TRACE(entry.path().string());
    ++plans;
    commission::Plan plan;
    std::string error;
    ASSERT_TRUE(commission::loadPlan(entry.path().string(), &plan, &error)) << error;
    EXPECT_LE(plan.endMs, 30u * 60 * 1000);
    ASSERT_FALSE(plan.lines.empty());
    std::string mode = "STOP";
    uint64_t modeSince = 0;
    for (const commission::PlanLine& l : plan.lines) {
      const nlohmann::json j = nlohmann::json::parse(l.line);
      for (auto it = j.begin(); it != j.end(); ++it) {
        EXPECT_TRUE(allowed.count(it.key())) << "line " << l.fileLine << ": " << it.key();
      }
      if (j.contains("Pressure1_SETPOINT")) {
        EXPECT_GE(j["Pressure1_SETPOINT"].get<double>(), 5) << l.fileLine;
        EXPECT_LE(j["Pressure1_SETPOINT"].get<double>(), 25) << l.fileLine;
      }
      if (j.contains("Flow1_SETPOINT")) {
        EXPECT_GE(j["Flow1_SETPOINT"].get<double>(), 10) << l.fileLine;
        EXPECT_LE(j["Flow1_SETPOINT"].get<double>(), 80) << l.fileLine;
      }
      if (j.contains("FluidTemperature1_SETPOINT")) {
        EXPECT_LE(j["FluidTemperature1_SETPOINT"].get<double>(), 40) << l.fileLine;
      }
      if (j.contains("Station1_MODE")) {
        const std::string next = j["Station1_MODE"].get<std::string>();
        EXPECT_TRUE(modes.count(next)) << l.fileLine << ": " << next;
        // The inlet pump alone pushes into the overflow: a burst, never a state left standing.
        if (mode == "I") {
          EXPECT_LE(l.atMs - modeSince, 5000u) << l.fileLine;
        }
        mode = next;
        modeSince = l.atMs;
      }
    }
    EXPECT_EQ(mode, "STOP");
    // The last line stops the station before the plan's end.
    EXPECT_EQ(plan.lines.back().line.find("\"Station1_MODE\":\"STOP\""), 1u);
  }
  EXPECT_EQ(plans, 4);
}

}  // namespace
