// The stop-side station modes moving real fluid: commanded on the serial port, judged on the
// plant's true state.
#include <gtest/gtest.h>

#include <cmath>

#include "support/e2e_twin.h"

namespace e2e {
namespace {

// What the plant holds of a station's fluid outside the heads: the tanks and the circuit, which
// stores 0.01 ml/pu on the stiff circuit and compresses 50 ml of air against 1013 pu on the
// default one.
double heldMl(const nlohmann::json& st, bool stiff) {
  const double p = st["pressure_pu"].get<double>();
  return st["supply_ml"].get<double>() + st["waste_ml"].get<double>() +
         st["through_heads_ml"].get<double>() + (stiff ? 0.01 * p : 50.0 * p / (1013.0 + p));
}

TEST(StationModes, PurgeFlushAndDrainMoveTheFluid) {
  TwinProcess twin;
  // Station 1 purges the stiff circuit, whose relief valve at 250 pu lets the inlet pump press
  // fluid out through the heads (the default circuit's overflow holds a purge near 30 pu).
  // Station 3 drains a small supply, so it runs dry within minutes.
  const std::string machine = twin.writeFile(
      "machine.yaml",
      "stations:\n"
      "  1: {fluid: {air_cushion_ml: 0, compliance_ml_per_pu: 0.01, nozzle_resistance: 4000,\n"
      "              relief_pu: 250, relief_resistance: 80, inlet_pump: {stall_pu: 6000},\n"
      "              outlet_pump: {stall_pu: 6000}}}\n"
      "  3: {fluid: {supply_ml: 600}}\n");
  ASSERT_EQ(twin.start(0, {"--machine", machine}), "");

  const auto modes = twin.ask(
      R"({"Station1_MODE":"PURGE","Station2_MODE":"FLUSH","Station3_MODE":"DRAIN","GET":"OP_SETTINGS"})");
  ASSERT_TRUE(modes.is_object()) << twin.serial();
  EXPECT_EQ(modes["Station1_MODE"], "PURGE");
  EXPECT_EQ(modes["Station2_MODE"], "FLUSH");
  EXPECT_EQ(modes["Station3_MODE"], "DRAIN");
  EXPECT_EQ(modes["Station4_MODE"], "STOP");

  const auto s = twin.waitForState([](const nlohmann::json& s) {
    return station(s, 3)["supply_ml"] < 1.0 && station(s, 1)["through_heads_ml"] > 1.0;
  });
  ASSERT_FALSE(s.contains("timed_out")) << s.dump(1);

  // PURGE: the inlet pump alone presses the circuit up to the relief valve, below the
  // controller's 500 limit, and pushes supply fluid out through the heads.
  const auto& purge = station(s, 1);
  EXPECT_GT(purge["inlet_flow_ml_s"], 1.5);
  EXPECT_EQ(purge["outlet_flow_ml_s"], 0.0);
  EXPECT_GT(purge["pressure_pu"], 400.0);
  EXPECT_LT(purge["pressure_pu"], 500.0);
  EXPECT_GT(purge["relief_flow_ml_s"], 0.0);
  EXPECT_GT(purge["heads_flow_ml_s"], 0.1);
  EXPECT_EQ(purge["waste_ml"], 0.0);
  EXPECT_EQ(purge["bypass_open"], false);
  EXPECT_LT(purge["supply_ml"], 3000.0 - 1.0);

  // FLUSH: both pumps circulate through the open bypass at low pressure; nothing is lost.
  const auto& flush = station(s, 2);
  EXPECT_EQ(flush["bypass_open"], true);
  EXPECT_GT(flush["inlet_flow_ml_s"], 1.5);
  EXPECT_NEAR(flush["outlet_flow_ml_s"].get<double>(), flush["inlet_flow_ml_s"].get<double>(), 0.1);
  EXPECT_LT(std::abs(flush["pressure_pu"].get<double>()), 5.0);
  EXPECT_EQ(flush["waste_ml"], 0.0);
  EXPECT_NEAR(flush["supply_ml"].get<double>(), 3000.0, 1.0);

  // DRAIN: waste valve open, the supply pumped out to waste until the tank is empty.
  const auto& drain = station(s, 3);
  EXPECT_NEAR(drain["waste_valve_v"].get<double>(), 10.0, 0.01);
  EXPECT_EQ(drain["bypass_open"], false);
  EXPECT_EQ(drain["supply_float"], false);
  EXPECT_GT(drain["waste_ml"], 550.0);

  // Station 4 stayed stopped; every station kept its fluid.
  const auto& idle = station(s, 4);
  EXPECT_EQ(idle["inlet_flow_ml_s"], 0.0);
  EXPECT_EQ(idle["outlet_flow_ml_s"], 0.0);
  EXPECT_EQ(idle["supply_ml"], 3000.0);
  for (int n : {1, 2, 4}) EXPECT_NEAR(heldMl(station(s, n), n == 1), 3000.0, 0.01) << n;
  EXPECT_NEAR(heldMl(drain, false), 600.0, 0.01);

  // The controller drives and reads back what the plant shows.
  const auto op = twin.report("ALL");
  ASSERT_TRUE(op.is_object());
  EXPECT_EQ(op["InputPumpSpeed1_STATE"], 90);
  EXPECT_EQ(op["OutputPumpSpeed1_STATE"], 0);
  EXPECT_NEAR(op["Pressure1_STATE"].get<double>(), purge["pressure_pu"].get<double>(), 30.0);
  EXPECT_EQ(op["InputPumpSpeed2_STATE"], 90);
  EXPECT_EQ(op["OutputPumpSpeed2_STATE"], 90);
  EXPECT_EQ(op["bypassValve2_STATE"], 1);
  EXPECT_EQ(op["InputPumpSpeed3_STATE"], 50);
  EXPECT_EQ(op["OutputPumpSpeed3_STATE"], 100);

  // STOP closes both valves and stops every pump; nothing moves to waste any more.
  const auto stop = twin.ask(R"({"RunALL_MODE":"0","GET":"OP_SETTINGS"})");
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(stop["Station" + std::to_string(n) + "_MODE"], "STOP");
  const auto a = twin.waitForState([](const nlohmann::json& s) {
    for (int n = 1; n <= 4; ++n) {
      const auto& st = station(s, n);
      if (st["inlet_flow_ml_s"] != 0.0 || st["outlet_flow_ml_s"] != 0.0 ||
          st["bypass_open"] != false || st["waste_valve_v"] != 0.0) {
        return false;
      }
    }
    return true;
  });
  ASSERT_FALSE(a.contains("timed_out")) << a.dump(1);
  const auto b = twin.runFor(20000);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(station(b, n)["waste_ml"], station(a, n)["waste_ml"]) << n;
  for (int n = 2; n <= 4; ++n)
    EXPECT_EQ(station(b, n)["supply_ml"], station(a, n)["supply_ml"]) << n;
  // The purged circuit relaxes through the heads (and the relief valve back to the supply).
  EXPECT_GE(station(b, 1)["supply_ml"], station(a, 1)["supply_ml"]);
  EXPECT_LT(station(b, 1)["pressure_pu"], station(a, 1)["pressure_pu"]);
  EXPECT_GT(station(b, 1)["through_heads_ml"], station(a, 1)["through_heads_ml"]);
}

}  // namespace
}  // namespace e2e
