// Action families that drive devices: print-bar moves, the actuator, the spray and drain pumps.
// Simulator headers before the JSON library, whose namespace adds a second `host`.
#include "sim/motion/motion_machine.h"
#include "sim/machine/machine.h"
#include "protocol_fixture.h"

#include <string>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "motion/QELO_STEPPER_R1.h"

namespace {

// Sends JSON request lines through dispatch() and checks what they do to the simulated axes and
// actuator or to the pump values in the process image. A move request only sets an axis target;
// the scans that follow carry the axis there. Tests whose next request depends on a position
// therefore call settle() first, because tray, lift and actuator commands can be refused according
// to where the tray or lift stands. The motion machine exists only between SetUp() and TearDown(),
// and lift() and tray() dereference its devices unchecked.
class DeviceActionTest : public qtest::ProtocolTest {
 protected:
  void SetUp() override {
    sim::machine().fitMotion(sim::defaultMotionMachineConfig());
    ProtocolTest::SetUp();
  }
  void TearDown() override {
    sim::machine().removeMotion();
    ProtocolTest::TearDown();
  }

  sim::TicDevice& lift() { return *sim::machine().tic(1); }
  sim::TicDevice& tray() { return *sim::machine().tic(2); }

  // Runs until the axis stands at its target (or 20 s of controller time have passed).
  void settle(sim::TicDevice& axis) {
    // One scan is 10 ms here. Running out of scans raises no failure, so a test that relies on the
    // arrival has to check the position itself.
    for (int k = 0; k < 2000 && axis.currentPosition() != axis.targetPosition(); ++k) scan();
  }
};

TEST_F(DeviceActionTest, LiftAndTrayMovesGoToTheirSetpointsAtTheFixedSpeed) {
  // The order of the rows matters: the lift rows end at 0, because tray moves away from home are
  // refused while the lift is down.
  struct Case {
    const char* cmd;
    bool onLift;
    int32_t target;
  } cases[] = {
      {"liftDown", true, 27650}, {"liftWipe", true, 16500},    {"liftSpit", true, 13500},
      {"liftUp", true, 0},       {"trayExtend", false, 18800}, {"traySpit", false, 14500},
      {"trayHome", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(
        dispatch(std::string(R"({"id":"stepper","cmd":")") + c.cmd + "\"}").find("JSON_ERROR"),
        std::string::npos);
    sim::TicDevice& axis = c.onLift ? lift() : tray();
    EXPECT_EQ(axis.targetPosition(), c.target);
    EXPECT_EQ(axis.maxSpeed(), 2000u * QELO_TIC_SPEED_SCALE);
    EXPECT_EQ(axis.maxAccel(), 500u * QELO_TIC_ACCEL_SCALE);
    settle(axis);
  }
}

TEST_F(DeviceActionTest, StepperRequestsNeverApplySettingsOrReport) {
  // No '{' in the output means no report, although the request carries a GET, and the setpoint of
  // 3 is ignored as well. Pump requests differ: they go on to both.
  EXPECT_EQ(
      dispatch(R"({"id":"stepper","cmd":"liftUp","Pressure1_SETPOINT":3,"GET":"ALL"})").find('{'),
      std::string::npos);
  EXPECT_EQ(Pressure_SETPOINT[0], 0.0);
}

TEST_F(DeviceActionTest, TrayMovesWaitForTheLiftToBeClear) {
  dispatch(R"({"id":"stepper","cmd":"liftDown"})");
  settle(lift());
  // Asserted because the refusals below prove nothing unless the lift really is down.
  ASSERT_EQ(lift().currentPosition(), 27650);
  dispatch(R"({"id":"stepper","cmd":"traySpit"})");
  dispatch(R"({"id":"stepper","cmd":"trayExtend"})");
  EXPECT_EQ(tray().targetPosition(), 0);

  dispatch(R"({"id":"stepper","cmd":"liftWipe"})");
  settle(lift());
  dispatch(R"({"id":"stepper","cmd":"traySpit"})");  // at the wipe position exactly: allowed
  EXPECT_EQ(tray().targetPosition(), 14500);
  settle(tray());

  // The lift goes down only while the tray is home.
  dispatch(R"({"id":"stepper","cmd":"liftSafeDown"})");
  // Refused with the tray out at 14500, so the target stays at the wipe position.
  EXPECT_EQ(lift().targetPosition(), 16500);
  dispatch(R"({"id":"stepper","cmd":"trayHome"})");
  settle(tray());
  dispatch(R"({"id":"stepper","cmd":"liftSafeDown"})");
  EXPECT_EQ(lift().targetPosition(), 27650);
}

TEST_F(DeviceActionTest, AllHomeHomesTrayAndLift) {
  dispatch(R"({"id":"stepper","cmd":"allHome-"})");
  EXPECT_TRUE(tray().homingActive());
  EXPECT_TRUE(lift().homingActive());
  EXPECT_EQ(lift().maxSpeed(), 2000u * QELO_TIC_SPEED_SCALE);
}

TEST_F(DeviceActionTest, OtherStepperWordsReachTheMotionLinesUnchanged) {
  dispatch(R"({"id":"stepper","cmd":"moveTo","axis":3,"value":100})");
  EXPECT_EQ(sim::machine().tic(3)->targetPosition(), 100);
}

TEST_F(DeviceActionTest, SafeExtendOnlyWithTheTrayHome) {
  // Puts the simulated tray off its home position; the scans give the controller time to read it.
  tray().setTravel(500);
  scan(20);
  dispatch(R"({"id":"actuator","cmd":"safeExtend"})");
  EXPECT_EQ(sim::machine().actuator(1)->targetSpeed(), 0);

  tray().setTravel(0);
  scan(20);
  ASSERT_EQ(stepperGetPosition(2), 0);
  dispatch(R"({"id":"actuator","cmd":"safeExtend"})");
  EXPECT_GT(sim::machine().actuator(1)->targetSpeed(), 0);
}

TEST_F(DeviceActionTest, SprayAndDrainPumpsFollowTheirWords) {
  // The axis value counts stations from 1, so 2 is index 1. Switching the spray pump on also
  // starts the drain pump, and stopping the drain pump also stops the spray pump, but the drain
  // pump can run alone.
  dispatch(R"({"id":"sprayPump","cmd":"on","axis":2})");
  EXPECT_EQ(sprayPump[1].speed, 50.0);
  EXPECT_EQ(drainPump[1].speed, 100.0);

  dispatch(R"({"id":"sprayPump","cmd":"off","axis":2})");
  EXPECT_EQ(sprayPump[1].speed, 0.0);
  EXPECT_EQ(drainPump[1].speed, 100.0);  // the drain pump keeps running

  dispatch(R"({"id":"sprayPump","cmd":"on","axis":2})");
  dispatch(R"({"id":"drainPump","cmd":"on","axis":2})");
  EXPECT_EQ(sprayPump[1].speed, 50.0);
  dispatch(R"({"id":"drainPump","cmd":"stop","axis":2})");
  EXPECT_EQ(sprayPump[1].speed, 0.0);
  EXPECT_EQ(drainPump[1].speed, 0.0);

  // Pump requests go on to settings and the report.
  auto r = report(R"({"id":"drainPump","cmd":"on","axis":4,"Flow4_SETPOINT":20,)"
                  R"("GET":"Flow4_SETPOINT"})");
  EXPECT_EQ(drainPump[3].speed, 100.0);
  EXPECT_EQ(r, nlohmann::ordered_json::parse(R"({"Flow4_SETPOINT":20})"));
}

TEST_F(DeviceActionTest, PumpRequestWithAnInvalidStationTouchesNoPump) {
  for (int i = 0; i < 4; ++i) {
    // Values that no pump command writes, so even a stray stop would show.
    sprayPump[i].speed = 11.0;
    drainPump[i].speed = 22.0;
  }
  // The field n is the station number the message prints. A missing axis and the non-integer 1.0
  // both come out as 0, outside the valid 1 to 4.
  struct Case {
    const char* line;
    const char* n;
  } cases[] = {
      {R"({"id":"sprayPump","cmd":"on","Flow1_SETPOINT":5,"GET":"Flow1_SETPOINT"})", "0"},
      {R"({"id":"sprayPump","cmd":"off","axis":5,"Flow1_SETPOINT":5,"GET":"Flow1_SETPOINT"})", "5"},
      {R"({"id":"drainPump","cmd":"on","axis":-3,"Flow1_SETPOINT":5,"GET":"Flow1_SETPOINT"})",
       "-3"},
      {R"({"id":"drainPump","cmd":"off","axis":1.0,"Flow1_SETPOINT":5,"GET":"Flow1_SETPOINT"})",
       "0"},
  };
  for (const Case& c : cases) {
    // Compares the whole output: an invalid station skips only the pump part, and the setting is
    // still applied and reported.
    EXPECT_EQ(dispatch(c.line), std::string("[Do_JSON] Invalid pump station: ") + c.n +
                                    "\r\n{\"Flow1_SETPOINT\":5}\n")
        << c.line;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sprayPump[i].speed, 11.0);
    EXPECT_EQ(drainPump[i].speed, 22.0);
  }
}

}  // namespace
