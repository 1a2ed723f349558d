// The wiring section of docs/plant.md is the cable plan of config/QELO_WIRING.h, rendered: a
// change of the one leaves the other stale and fails here, with the text to put in the page; and
// the plan's chain and bus addresses are the machine's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/QELO_WIRING.h"

namespace {

using namespace qelo_wiring;

const char* deviceName(Device d) {
  switch (d) {
    case kAnalogModule:
      return "analog module";
    case kDigitalModule:
      return "digital module";
    case kControllerAnalogInput:
    case kControllerRelay:
      return "controller";
  }
  return "?";
}

// `k`, `2+k`; `i`, `i+4`: the channel of station i (k = i % 2 on a module).
std::string channelFormula(const Wire& w) {
  const bool module = w.device == kAnalogModule || w.device == kDigitalModule;
  const char* var = module ? "k" : "i";
  if (w.first == 0) return std::string("`") + var + "`";
  return module ? "`" + std::to_string(w.first) + "+k`" : "`i+" + std::to_string(w.first) + "`";
}

std::string renderWiring() {
  std::ostringstream out;
  out << "Station `i` (0.." << kStations - 1 << ") uses analog module `i/"
      << QELO_STATIONS_PER_MODULE << "`, digital module `" << kFirstDigitalPosition << " + i/"
      << QELO_STATIONS_PER_MODULE << "`, and channel `k = i % " << QELO_STATIONS_PER_MODULE
      << "` of each pair:\n\n"
      << "| Signal | Where |\n|---|---|\n";
  for (const Wire& w : kWires) {
    out << "| " << w.name << " | " << deviceName(w.device) << " " << w.port << " "
        << channelFormula(w);
    if (w.notes[0]) out << " (" << w.notes << ")";
    out << " |\n";
  }
  out << "\nPrint bar `n` (1.." << kPrintBars << ") has its lift on stepper axis `2n-1` and its "
      << "tray on axis `2n`, and actuator `n`; its switches go to the inputs of station `n-1`.\n";
  out << "The expansion chain, from the controller outwards:";
  for (int p = 0; p < kModulePositions; ++p) {
    out << (p == 0 ? " position " : ", ") << p << " " << deviceName(kChain[p]);
  }
  out << "; later positions empty. On the I2C bus, stepper axis `a` (1.." << kStepperAxes
      << ") has its Tic driver at address `" << kFirstTicAddress - 1 << "+a`, actuator `n` (1.."
      << kActuators << ") its Simple Motor Controller at `" << kFirstSmcAddress - 1 << "+n`.";
  return out.str();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WiringDoc, PlantPageShowsTheCablePlan) {
  const std::string page = readFile(std::string(QELO_SOURCE_DIR) + "/docs/plant.md");
  ASSERT_FALSE(page.empty());
  const std::string wiring = renderWiring();
  EXPECT_NE(page.find("## Wiring\n\n" + wiring + "\n"), std::string::npos)
      << "docs/plant.md's wiring section should read:\n\n"
      << wiring;
}

// The print-bar formulas the page states, for every bar.
TEST(WiringDoc, PrintBarsFollowTheStatedAxes) {
  for (int n = 1; n <= kPrintBars; ++n) {
    EXPECT_EQ(liftAxis(n), 2 * n - 1);
    EXPECT_EQ(trayAxis(n), 2 * n);
    EXPECT_EQ(barActuator(n), n);
    EXPECT_EQ(barStation(n), n - 1);
  }
}

// The chain and the drivers' addresses, each position and address as the machine is built.
TEST(WiringDoc, ChainAndBusAddressesAreTheMachines) {
  const Device chain[] = {kAnalogModule, kAnalogModule, kDigitalModule, kDigitalModule};
  ASSERT_EQ(kModulePositions, 4);
  for (int p = 0; p < kModulePositions; ++p) EXPECT_EQ(kChain[p], chain[p]) << "position " << p;
  EXPECT_EQ(kFirstAnalogPosition, 0);
  EXPECT_EQ(kFirstDigitalPosition, 2);
  // Station i's modules at positions i/2 and 2 + i/2.
  for (int i = 0; i < kStations; ++i) {
    EXPECT_EQ(modulePosition(kPressureSensor, i), i / 2) << i;
    EXPECT_EQ(modulePosition(kBypassValve, i), 2 + i / 2) << i;
  }

  EXPECT_EQ(kStepperAxes, 8);
  EXPECT_EQ(kActuators, 4);
  EXPECT_EQ(kStartupMotionAxes, 4);
  const struct {
    int unit, address;
  } tics[] = {{1, 32}, {2, 33}, {5, 36}, {8, 39}}, smcs[] = {{1, 40}, {2, 41}, {4, 43}};
  for (const auto& t : tics) EXPECT_EQ(ticBusAddress(t.unit), t.address) << "axis " << t.unit;
  for (const auto& a : smcs) EXPECT_EQ(smcBusAddress(a.unit), a.address) << "actuator " << a.unit;
}

}  // namespace
