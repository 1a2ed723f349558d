// Print bar 1 on the simulated drivers: the spit, print and wipe sequences started by a host,
// and actuator 1 reversing on the limit input its rod drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_twin.h"

namespace e2e {
namespace {

struct Travel {
  long lift, tray;
};

// Samples print bar 1's lift and tray travel until both stand at the given positions.
std::vector<Travel> followUntil(TwinProcess& twin, long lift, long tray, bool* reached) {
  std::vector<Travel> samples;
  const auto s = twin.waitForState([&](const nlohmann::json& s) {
    const Travel t{printBar(s, 1)["lift"].get<long>(), printBar(s, 1)["tray"].get<long>()};
    if (samples.empty() || samples.back().lift != t.lift || samples.back().tray != t.tray) {
      samples.push_back(t);
    }
    return t.lift == lift && t.tray == tray;
  });
  *reached = !s.contains("timed_out");
  return samples;
}

// The "[QELO_STEPPER] moveTo ..." lines from `from` on, shortened to "axis=N ... target=T".
std::vector<std::string> moves(const std::string& serial, size_t from) {
  std::vector<std::string> out;
  const std::string tag = "[QELO_STEPPER] moveTo ";
  for (size_t at = serial.find(tag, from); at != std::string::npos; at = serial.find(tag, at + 1)) {
    const size_t end = serial.find('\r', at);
    out.push_back(serial.substr(at + tag.size(), end - at - tag.size()));
  }
  return out;
}

TEST(PrintBar, SpitPrintAndWipeEndWithTheAxesInPlace) {
  TwinProcess twin;
  // Paced, so that the travel samples see the axes on their way.
  ASSERT_EQ(twin.start(50), "");
  bool reached = false;

  // Spit, over HTTP: lift to the spit height, then the tray out under the bar.
  size_t mark = twin.serialMark();
  const std::string reply = twin.httpJson(R"({"id":"motion","cmd":"spit"})");
  EXPECT_NE(reply.find("\r\n\r\n{\"OK\":1}"), std::string::npos) << reply;
  auto samples = followUntil(twin, 13500, 14500, &reached);
  ASSERT_TRUE(reached);
  int trayOut = 0;  // samples that check the order; the last one at least
  for (const Travel& t : samples) {
    if (t.tray != 0) {
      ++trayOut;
      EXPECT_EQ(t.lift, 13500) << "tray out before the lift reached spit height";
    }
  }
  EXPECT_GT(trayOut, 0);
  auto pb = twin.report("PB_STATES");
  EXPECT_EQ(pb["LiftPos1_STATE"], 13500);
  EXPECT_EQ(pb["TrayPos1_STATE"], 14500);
  EXPECT_EQ(
      moves(twin.serial(), mark),
      (std::vector<std::string>{"axis=1 current=0 target=13500", "axis=2 current=0 target=14500"}));

  // Print, on the serial port: tray home first, then the bar down to its print position.
  mark = twin.serialMark();
  twin.send(R"({"id":"motion","cmd":"print"})");
  samples = followUntil(twin, 27650, 0, &reached);
  ASSERT_TRUE(reached);
  int barLowered = 0;  // samples that check the order; the last one at least
  for (const Travel& t : samples) {
    if (t.lift != 13500) {
      ++barLowered;
      EXPECT_EQ(t.tray, 0) << "bar lowered onto the tray at lift " << t.lift;
    }
  }
  EXPECT_GT(barLowered, 0);
  pb = twin.report("PB_STATES");
  EXPECT_EQ(pb["LiftPos1_STATE"], 27650);
  EXPECT_EQ(pb["TrayPos1_STATE"], 0);
  EXPECT_EQ(pb["LiftDownSwitch1_STATE"], 1);
  EXPECT_EQ(pb["LiftUpSwitch1_STATE"], 0);
  EXPECT_EQ(moves(twin.serial(), mark),
            (std::vector<std::string>{"axis=2 current=14500 target=0",
                                      "axis=1 current=13500 target=27650"}));

  // Wipe: up to spit height, tray out, lift to the wipe height, tray home under the wiper.
  mark = twin.serialMark();
  twin.send(R"({"id":"motion","cmd":"wipe"})");
  samples = followUntil(twin, 16500, 0, &reached);
  ASSERT_TRUE(reached);
  bool trayWentOut = false;
  for (const Travel& t : samples) {
    trayWentOut |= t.tray > 0;
    if (t.tray != 0 && t.tray != 14500) {
      EXPECT_TRUE(t.lift == 13500 || t.lift == 16500) << "tray moving at lift " << t.lift;
    }
  }
  EXPECT_TRUE(trayWentOut);
  // Done means done: nothing moves any more.
  const auto settled = twin.runFor(5000);
  EXPECT_EQ(printBar(settled, 1)["lift"], 16500);
  EXPECT_EQ(printBar(settled, 1)["tray"], 0);
  EXPECT_EQ(moves(twin.serial(), mark),
            (std::vector<std::string>{
                "axis=1 current=27650 target=13500", "axis=2 current=0 target=14500",
                "axis=1 current=13500 target=16500", "axis=2 current=14500 target=0"}));
  EXPECT_EQ(printBar(settled, 1)["switches"]["wipe"], true);
  pb = twin.report("PB_STATES");
  EXPECT_EQ(pb["LiftPos1_STATE"], 16500);
  EXPECT_EQ(pb["TrayPos1_STATE"], 0);
  EXPECT_EQ(pb["LiftWipeSwitch1_STATE"], 1);

  // No sequence is left requested: the lift sent up by hand stays up.
  mark = twin.serialMark();
  twin.send(R"({"id":"stepper","cmd":"liftUp"})");
  followUntil(twin, 0, 0, &reached);
  ASSERT_TRUE(reached);
  const auto later = twin.runFor(5000);
  EXPECT_EQ(printBar(later, 1)["lift"], 0);
  EXPECT_EQ(printBar(later, 1)["tray"], 0);
  EXPECT_EQ(moves(twin.serial(), mark),
            (std::vector<std::string>{"axis=1 current=16500 target=0"}));
}

TEST(PrintBar, ActuatorOneReversesOnItsLimitInput) {
  TwinProcess twin;
  ASSERT_EQ(twin.start(0), "");
  const std::string triggered = "\r\nRX triggered: actuator reversing\r\n";
  const std::string cleared = "\r\nRX cleared: actuator stopped\r\n";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const size_t mark = twin.serialMark();
    twin.send(R"({"id":"actuator","cmd":"extend","axis":1})");
    ASSERT_TRUE(twin.waitForSerial(cleared, mark)) << twin.serial().substr(mark);
    const std::string seen = twin.serial().substr(mark);
    EXPECT_EQ(countOf(seen, triggered), 1) << seen;
    EXPECT_EQ(countOf(seen, cleared), 1) << seen;
    EXPECT_LT(seen.find(triggered), seen.find(cleared)) << seen;

    // The rod came back off its end, just far enough to release the input, and stays there.
    const auto s = twin.state();
    const double rod = printBar(s, 1)["actuator_rod"];
    EXPECT_GT(rod, 0.9);
    EXPECT_LT(rod, 0.99);
    EXPECT_EQ(printBar(twin.runFor(3000), 1)["actuator_rod"], rod);
  }

  // Retracting, and actuator 2 running to its end, leave the input alone.
  const size_t mark = twin.serialMark();
  twin.send(R"({"id":"actuator","cmd":"retract","axis":1})");
  twin.send(R"({"id":"actuator","cmd":"extend","axis":2})");
  const auto s = twin.waitForState([](const nlohmann::json& s) {
    return printBar(s, 1)["actuator_rod"] == 0.0 && printBar(s, 2)["actuator_rod"] == 1.0;
  });
  ASSERT_FALSE(s.contains("timed_out")) << s.dump(1);
  twin.runFor(1000);
  EXPECT_EQ(twin.serial().find("RX ", mark), std::string::npos) << twin.serial().substr(mark);
}

}  // namespace
}  // namespace e2e
