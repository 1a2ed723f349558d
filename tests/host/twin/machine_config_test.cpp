// The machine file: the documented default machine, overrides, and clear refusals.
#include <gtest/gtest.h>

#include <string>

#include "twin/files/machine_config.h"

namespace {

// Checks how YAML text becomes a machine configuration. Parsing lays the file's values over a
// config that already holds the built-in defaults, and loading does the same from a path. The
// tests compare the shipped file with those defaults, follow general settings down to single
// stations and axes, and cover the module chain and the UTC start time. A refused file must name
// the problem and leave the config passed in unchanged.
TEST(MachineConfig, TheShippedDefaultFileIsTheDefaultMachine) {
  twin::MachineConfig fromFile, builtIn;
  std::string error;
  ASSERT_TRUE(
      twin::loadMachineConfig(QELO_SOURCE_DIR "/twin/machines/default.yaml", &fromFile, &error))
      << error;
  EXPECT_EQ(fromFile.layout, builtIn.layout);
  // Only the fields listed here are compared, so a parameter added to both places needs its own
  // line to be kept in step.
  for (int i = 0; i < 4; ++i) {
    const auto& a = fromFile.plant.stations[i];
    const auto& b = builtIn.plant.stations[i];
    EXPECT_EQ(a.fluid.complianceMlPerPu, b.fluid.complianceMlPerPu);
    EXPECT_EQ(a.fluid.reliefPu, b.fluid.reliefPu);
    EXPECT_EQ(a.fluid.inletPump.stallPu, b.fluid.inletPump.stallPu);
    EXPECT_EQ(a.thermal.mainHeater.powerW, b.thermal.mainHeater.powerW);
    EXPECT_EQ(a.thermal.auxHeater.toFluidWPerK, b.thermal.auxHeater.toFluidWPerK);
    EXPECT_EQ(fromFile.plant.printBars[i].liftWipePos, builtIn.plant.printBars[i].liftWipePos);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(fromFile.motion.tic[i].present, builtIn.motion.tic[i].present);
    EXPECT_EQ(fromFile.motion.tic[i].forwardLimitAt, builtIn.motion.tic[i].forwardLimitAt);
  }
  EXPECT_EQ(fromFile.plant.maxStepS, builtIn.plant.maxStepS);
  EXPECT_EQ(fromFile.rtcStartS, builtIn.rtcStartS);
}

// The chain is the cable plan's unless a machine file states another: the shipped default file
// leaves it out, and files that state it, the default chain or another, still read.
TEST(MachineConfig, TheChainIsTheCablePlansUnlessTheFileStatesOne) {
  using K = sim::ExpansionKind;
  // Five positions, the last one empty. The case that lists just four modules must give this same
  // layout.
  const sim::ExpansionLayout plan = {K::Analog, K::Analog, K::Digital, K::Digital, K::None};
  const struct {
    const char* text;
    sim::ExpansionLayout want;
  } cases[] = {
      {"", plan},
      {"ambient_c: 21\n", plan},
      {"modules: [analog, analog, digital, digital, none]\n", plan},
      {"modules: [analog, analog, digital, digital]\n", plan},
      {"modules: [analog, none, digital, digital, none]\n",
       {K::Analog, K::None, K::Digital, K::Digital, K::None}},
  };
  for (const auto& c : cases) {
    // A new config for each case, so a layout set by one cannot make the next one pass.
    twin::MachineConfig config;
    std::string error;
    ASSERT_TRUE(twin::parseMachineConfig(c.text, &config, &error)) << c.text << error;
    EXPECT_EQ(config.layout, c.want) << c.text;
  }
  twin::MachineConfig shipped;
  std::string error;
  ASSERT_TRUE(
      twin::loadMachineConfig(QELO_SOURCE_DIR "/twin/machines/default.yaml", &shipped, &error))
      << error;
  EXPECT_EQ(shipped.layout, plan);
}

// The controller's clock at power-up on the virtual clock: a UTC date and time as RTC_SETUP
// takes it, checked against the calendar (seconds since 1970 worked out by hand).
TEST(MachineConfig, TheRealTimeClocksStartIsADateAndTimeInUtc) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  // Worked example for 2024-02-29 12:30:15: 54 years with 13 leap days make 19723 days, January
  // and 28 days of February add 59, and 19782 * 86400 + 45015 = 1709209815.
  const Case cases[] = {
      {"1970-01-01 00:00:00", true, 0},
      {"2026-01-01 00:00:00", true, 1767225600},  // 56 years, 14 of them leap: 20454 days
      {"2024-02-29 12:30:15", true, 1709209815},
      {"2000-03-01 00:00:00", true, 951868800},  // 2000 is a leap year: 29 February counts
      {"2023-02-29 00:00:00", false, 0},
      {"2100-02-29 00:00:00", false, 0},  // not a leap year
      {"2026-13-01 00:00:00", false, 0},
      {"2026-01-01 24:00:00", false, 0},
      {"2026-01-01T00:00:00", false, 0},
      {"2026-01-01 00:00:00Z", false, 0},
      {"1969-12-31 23:59:59", false, 0},
      {"tomorrow", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a parser that reports success without writing a result is caught, even
    // for the epoch, whose answer is 0.
    int64_t s = -1;
    EXPECT_EQ(twin::parseUtcTime(c.text, &s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.text;
    }
  }
  twin::MachineConfig m;
  std::string error;
  ASSERT_TRUE(twin::parseMachineConfig("rtc_start: \"2024-02-29 12:30:15\"\n", &m, &error))
      << error;
  EXPECT_EQ(m.rtcStartS, 1709209815);
  // 30 February has the right shape but is no calendar day, so the refusal must come from the date
  // check and still name the line and key.
  EXPECT_FALSE(twin::parseMachineConfig("rtc_start: 2024-02-30 12:30:15\n", &m, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_NE(error.find("rtc_start"), std::string::npos) << error;
  EXPECT_EQ(m.rtcStartS, 1709209815) << "a refused file changes nothing";
}

TEST(MachineConfig, OverridesApplyFromGeneralToParticular) {
  // The particular entries stand before the general ones here, so the result must depend on how
  // specific a key is and not on its place in the file.
  const std::string text = R"(
stations:
  2: {fluid: {supply_ml: 400}}
station:
  fluid: {supply_ml: 1000, inlet_pump: {stroke_ml: 0.08}}
modules: "a,none,d,d"
steppers: [1, 2]
actuators: []
axes:
  3: {reverse_limit: -500}
  lift: {reverse_limit: -300}
sensors: {seed: 7, noise_counts: {pressure: 2.5}}
ambient_c: 25
print_bars:
  1: {lift_wipe: 16600}
)";
  twin::MachineConfig c;
  std::string error;
  ASSERT_TRUE(twin::parseMachineConfig(text, &c, &error)) << error;
  EXPECT_EQ(c.plant.stations[0].fluid.supplyMl, 1000.0);
  EXPECT_EQ(c.plant.stations[1].fluid.supplyMl, 400.0);  // particular wins over general
  // A nested general key reaches every station, and station 2's own entry for another key does not
  // block it.
  EXPECT_EQ(c.plant.stations[3].fluid.inletPump.strokeMl, 0.08);
  // The chain may also be one string with short names; its second entry is index 1.
  EXPECT_EQ(c.layout[1], sim::ExpansionKind::None);
  // Steppers are numbered from 1 in the file, so [1, 2] keeps indexes 0 and 1 and removes index 2.
  // The empty actuators list below removes actuators instead of meaning "use the default".
  EXPECT_TRUE(c.motion.tic[1].present);
  EXPECT_FALSE(c.motion.tic[2].present);
  EXPECT_FALSE(c.motion.actuator[0].present);
  EXPECT_EQ(c.motion.tic[0].reverseLimitAt, -300);
  // Axis 3 is index 2 and keeps its own -500, although the lift entry comes after it.
  EXPECT_EQ(c.motion.tic[2].reverseLimitAt, -500);
  EXPECT_EQ(c.motion.tic[1].reverseLimitAt, -200);  // a tray axis
  EXPECT_EQ(c.plant.sensors.seed, 7u);
  EXPECT_EQ(c.plant.sensors.pressure.noiseCounts, 2.5);
  // One top-level value is copied into the thermal parameters of the stations.
  EXPECT_EQ(c.plant.stations[2].thermal.ambientC, 25.0);
  EXPECT_EQ(c.plant.printBars[0].liftWipePos, 16600);
  // Bar 1 is index 0; the other bar keeps its default.
  EXPECT_EQ(c.plant.printBars[1].liftWipePos, 16500);
}

TEST(MachineConfig, AnEmptyFileIsTheDefaultMachine) {
  twin::MachineConfig c;
  std::string error;
  ASSERT_TRUE(twin::parseMachineConfig("", &c, &error)) << error;
  // A file holding only comments has no YAML content at all, which must count as no overrides and
  // not as a wrong type.
  ASSERT_TRUE(twin::parseMachineConfig("# nothing\n", &c, &error)) << error;
  EXPECT_EQ(c.plant.stations[0].fluid.supplyMl, sim::FluidParams().supplyMl);
}

struct BadCase {
  const char* text;
  // Matched as a substring, so the rest of the wording may change without breaking the case.
  const char* message;  // part of the error
};

TEST(MachineConfig, RefusesBadFilesNamingLineAndKeyAndKeepsTheMachine) {
  // The cases cover unknown keys, wrong types, values out of range, malformed YAML and, in the
  // last two, numbers that are each acceptable but together make the fluid too stiff for a usable
  // time step.
  const BadCase cases[] = {
      {"stations:\n  1: {fluid: {supply_mll: 3}}\n",
       "line 2: unknown key 'stations.1.fluid.supply_mll'"},
      {"station:\n  heat: {fluid_to_ambient_w_per_k: warm}\n", "takes a number"},
      {"station:\n  fluid: {supply_ml: -1}\n", "must be at least 0"},
      {"station:\n  heat: {overheat_contact_fraction: 2}\n", "from 0 to 1"},
      {"modules: [analog, relay]\n", "modules: "},
      {"stations:\n  5: {}\n", "numbers from 1 to 4"},
      {"steppers: [0]\n", "numbers from 1 to 8"},
      {"steppers: 3\n", "takes a list"},
      {"print_bar: {lift_up: 1.5}\n", "whole number"},
      {"colour: red\n", "unknown key 'colour'"},
      {"station: [1, 2]\n", "must hold keys and values"},
      {"station:\n  fluid: {supply_ml: 1\n", "line"},  // malformed YAML
      {"- 1\n- 2\n", "keys and values"},
      {"ambient_c: .nan\n", "takes a number"},
      {"axes:\n  lift: {has_forward_limit: maybe}\n", "true or false"},
      {"stations:\n  3: {fluid: {air_cushion_ml: 0, compliance_ml_per_pu: 0.0000001}}\n",
       "too short to simulate"},
      {"station:\n  fluid: {air_cushion_ml: 0, compliance_ml_per_pu: 0}\n",
       "too short to simulate"},
  };
  for (const BadCase& c : cases) {
    twin::MachineConfig cfg;
    // A marker value in a field that several cases try to set. Settings must therefore reach the
    // caller's config only after the whole file has been accepted.
    cfg.plant.stations[0].fluid.supplyMl = 1234;
    std::string error;
    EXPECT_FALSE(twin::parseMachineConfig(c.text, &cfg, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    EXPECT_EQ(cfg.plant.stations[0].fluid.supplyMl, 1234) << "a refused file changes nothing";
  }
}

TEST(MachineConfig, MissingFileIsAClearError) {
  twin::MachineConfig c;
  std::string error;
  EXPECT_FALSE(twin::loadMachineConfig("/nonexistent/machine.yaml", &c, &error));
  // The path has to be in the message, so that the user can see which file was tried.
  EXPECT_NE(error.find("cannot open /nonexistent/machine.yaml"), std::string::npos) << error;
}

}  // namespace
