// Restarts a host asks for: REBOOT lets the hardware watchdog run out, CLEAR_MEMORY erases the
// stored settings for the next start. The machine around the controller carries on.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_twin.h"
#include "support/http_support.h"

namespace e2e {
namespace {

const char kExpired[] = "hardware watchdog expired at ";

// Sends REBOOT and waits for the restart and the start-up that follows. Returns the controller
// time of the restart, and through `sentAfter` / `sentBefore` the bracket of controller time in
// which the request was taken.
uint64_t reboot(TwinProcess& twin, uint64_t* sentAfter, uint64_t* sentBefore) {
  const size_t logMark = twin.log().size();
  const size_t serialMark = twin.serialMark();
  *sentAfter = controllerMs(twin.state());
  const auto ack = twin.ask(R"({"REBOOT":1,"GET":"REBOOT"})");
  *sentBefore = controllerMs(twin.state());
  EXPECT_EQ(ack, nlohmann::json::parse(R"({"REBOOT":1})"));

  if (!twin.waitForLog(kExpired, logMark)) {
    ADD_FAILURE() << "no restart:\n" << twin.log();
    return 0;
  }
  EXPECT_TRUE(twin.waitForSerial("Digital 1 = ", serialMark)) << twin.serial().substr(serialMark);
  EXPECT_TRUE(twin.waitForLog(" ms: controller restarts\n", logMark));
  EXPECT_TRUE(twin.waitForLog("is served on 127.0.0.1:", twin.log().find(kExpired, logMark)));
  const size_t at = twin.log().find(kExpired, logMark) + sizeof kExpired - 1;
  return std::stoull(twin.log().substr(at));
}

TEST(Restart, RebootKeepsStoredSettingsStopsTheStationsAndFindsThePlantAsItWas) {
  TwinProcess twin;
  // The stiff circuit: its purge presses the circuit past 400 pu, a state the restart must
  // find as it was.
  ASSERT_EQ(twin.start(20, {"--machine", QELO_SOURCE_DIR "/twin/machines/stiff.yaml"}), "");

  const auto set = twin.ask(
      R"({"Pressure1_SETPOINT":12.5,"Flow1_SETPOINT":40,"SystemID":"LINE-7","StationID2":"Cyan",)"
      R"("TraySpit_SETPOINT":14000,"Station1_MODE":"PURGE","Station2_MODE":"FLUSH","GET":"ALL"})");
  ASSERT_TRUE(set.is_object()) << twin.serial();
  EXPECT_EQ(set["Station1_MODE"], "PURGE");
  twin.send(R"({"id":"stepper","cmd":"moveTo","axis":1,"value":5000})");
  ASSERT_TRUE(twin.act({{"do", "set"},
                        {"station", 1},
                        {"fluid_c", 45.0},
                        {"main_heater_c", 45.0},
                        {"aux_heater_c", 45.0}}));
  const auto before = twin.waitForState([](const nlohmann::json& s) {
    return printBar(s, 1)["lift"] == 5000 && station(s, 1)["pressure_pu"] > 400.0;
  });
  ASSERT_FALSE(before.contains("timed_out")) << before.dump(1);
  EXPECT_EQ(before["restarts"], 0);

  uint64_t sentAfter = 0, sentBefore = 0;
  const uint64_t restartMs = reboot(twin, &sentAfter, &sentBefore);
  // 15 s after the last watchdog refresh, which the scan taking the request made.
  EXPECT_GE(restartMs, sentAfter + 15000);
  EXPECT_LE(restartMs, sentBefore + 15000 + 100);

  // Long enough for the restarted controller's sensor averages to fill.
  const auto after = twin.runFor(2000);
  EXPECT_EQ(after["restarts"], 1);

  // Reports now come from the restarted controller, also over its HTTP port opened anew.
  const std::string reply = twin.httpJson(R"({"GET":"ALL"})");
  const auto all = nlohmann::json::parse(qtest::httpBody(reply), nullptr, false);
  ASSERT_TRUE(all.is_object()) << reply;
  EXPECT_EQ(all["REBOOT"], 0);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(all["Station" + std::to_string(n) + "_MODE"], "STOP");
  EXPECT_EQ(all["Pressure1_SETPOINT"], 12.5);
  EXPECT_EQ(all["Flow1_SETPOINT"], 40.0);
  EXPECT_EQ(all["SystemID"], "LINE-7");
  EXPECT_EQ(all["StationID2"], "Cyan");
  EXPECT_EQ(all["TraySpit_SETPOINT"], 14000);
  // The drivers and the plant did not restart: the lift stands where it was sent, the fluid
  // is still warm, the circuit was not refilled.
  EXPECT_EQ(all["LiftPos1_STATE"], 5000);
  EXPECT_EQ(printBar(after, 1)["lift"], 5000);
  EXPECT_NEAR(all["FluidTemperature1_STATE"].get<double>(), 45.0, 1.0);
  EXPECT_NEAR(station(after, 1)["fluid_c"].get<double>(), 45.0, 1.0);
  EXPECT_GE(station(after, 1)["through_heads_ml"], station(before, 1)["through_heads_ml"]);
  EXPECT_LE(station(after, 1)["supply_ml"], station(before, 1)["supply_ml"]);
  // ...and the stopped stations' pumps and valves are at rest.
  const auto rest = twin.waitForState([](const nlohmann::json& s) {
    return station(s, 1)["inlet_flow_ml_s"] == 0.0 && station(s, 2)["bypass_open"] == false;
  });
  EXPECT_FALSE(rest.contains("timed_out")) << rest.dump(1);
}

TEST(Restart, ClearMemoryThenRestartBringsBackTheDefaults) {
  TwinProcess twin;
  ASSERT_EQ(twin.start(20), "");
  const auto fresh = twin.report("ALL");
  ASSERT_TRUE(fresh.is_object()) << twin.serial();

  const auto set = twin.ask(
      R"({"Pressure1_SETPOINT":12.5,"FluidTemperature3_SETPOINT":41,"P2_SETPOINT":0.3,)"
      R"("SystemID":"LINE-7","StationID4":"Black","PIDdt_SETPOINT":50,"PurgeSpeed_SETPOINT":60,)"
      R"("LiftWipe_SETPOINT":16000,"IP4_SETUP":77,"GUI_Printbar":2,"GET":"ALL"})");
  EXPECT_EQ(set["SystemID"], "LINE-7");
  EXPECT_EQ(set["IP4_SETUP"], 77);

  // The erase happens on the next scan; what is in memory stays until the restart.
  EXPECT_EQ(twin.ask(R"({"CLEAR_MEMORY":1,"GET":"CLEAR_MEMORY"})")["CLEAR_MEMORY"], 1);
  const auto cleared = twin.report("ALL");
  EXPECT_EQ(cleared["CLEAR_MEMORY"], 0);
  EXPECT_EQ(cleared["Pressure1_SETPOINT"], 12.5);
  EXPECT_EQ(cleared["SystemID"], "LINE-7");
  EXPECT_EQ(cleared["PIDdt_SETPOINT"], 50);
  // A setting made after the erase is stored again.
  EXPECT_EQ(twin.ask(R"({"Flow2_SETPOINT":33,"GET":"Flow2_SETPOINT"})")["Flow2_SETPOINT"], 33.0);

  uint64_t sentAfter = 0, sentBefore = 0;
  reboot(twin, &sentAfter, &sentBefore);
  // The address octet set before the erase is gone too.
  EXPECT_NE(twin.log().find("controller address 192.168.1.152", twin.log().rfind(kExpired)),
            std::string::npos)
      << twin.log();

  const auto restarted = twin.report("ALL");
  ASSERT_TRUE(restarted.is_object());
  ASSERT_EQ(restarted.size(), fresh.size());
  for (auto it = fresh.begin(); it != fresh.end(); ++it) {
    const std::string& key = it.key();
    // Live readings and the clock text move on; everything else is a setting or a flag.
    if (key.find("_STATE") != std::string::npos || key == "RTC_SETUP") continue;
    if (key == "Flow2_SETPOINT") {
      EXPECT_EQ(restarted[key], 33.0);
      continue;
    }
    EXPECT_EQ(restarted[key], it.value()) << key;
  }
}

}  // namespace
}  // namespace e2e
