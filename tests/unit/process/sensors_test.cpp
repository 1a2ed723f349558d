// Sensor acquisition: calibration, the invalid marker, flow estimates, switches, pass timing.
#include <gtest/gtest.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "platform/host/pins.h"
#include "process/QELO_PROCESS.h"
#include "process_fixture.h"

namespace {

class SensorTest : public ptest::ProcessTest {
 protected:
  // Raw counts at each of station i's four analog sources.
  void setCounts(int i, int fluid, int aux, int mainHeater, int pressure) {
    host::setAnalogInput(i, fluid);
    host::setAnalogInput(i + 4, aux);
    digital(2 + i / 2).setInputCount(i % 2, static_cast<uint16_t>(mainHeater));
    analog(i / 2).setInputCode(i % 2, static_cast<uint16_t>(pressure));
  }

  // Enough passes to fill the 5-reading averages with the current counts.
  void readSettled(int i) {
    for (int n = 0; n < 5; ++n) Do_Read_Sensors(i);
  }
};

struct CalCase {
  int fluid, aux, mainHeater, pressure;
  double expectFluid, expectAux, expectMain, expectPressure;
};

const CalCase kCalibration[] = {
    {228, 128, 820, 16149, 37.0, 22.0, 41.0, 0.0},           // upper temperature points
    {64, 119, 725, 17896, 2.0, 4.0, 4.0, 135.0},             // lower temperature points
    {50, 117, 715, 16000, 999.0, 0.0, 0.1052632, -11.5140},  // below zero -> marker; 0.0 kept
    {55, 116, 714, 0, 0.0792683, 999.0, 999.0, -1247.9193},  // just above / below zero
    {1023, 130, 900, 65535, 206.6646271, 26.0, 72.1578947, 3816.3193},  // extrapolated
};

TEST_F(SensorTest, CalibrationPointsAndTheInvalidMarker) {
  for (const CalCase& c : kCalibration) {
    SCOPED_TRACE(testing::Message()
                 << c.fluid << " " << c.aux << " " << c.mainHeater << " " << c.pressure);
    setCounts(0, c.fluid, c.aux, c.mainHeater, c.pressure);
    readSettled(0);
    EXPECT_NEAR(FluidTemperature_STATE[0], c.expectFluid, 1e-4);
    EXPECT_NEAR(AUXHeaterTemperature_STATE[0], c.expectAux, 1e-4);
    EXPECT_NEAR(MainHeaterTemperature_STATE[0], c.expectMain, 1e-4);
    EXPECT_NEAR(Pressure_STATE[0], c.expectPressure, 1e-3);
  }
}

TEST_F(SensorTest, EachStationReadsItsOwnInputs) {
  for (int i = 0; i < NUM_STATIONS; ++i)
    setCounts(i, 64 + 41 * i, 119 + i, 725 + 19 * i, 16149 + 100 * i);
  for (int i = 0; i < NUM_STATIONS; ++i) readSettled(i);
  for (int i = 0; i < NUM_STATIONS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(FluidTemperature_STATE[i], 2.0 + 41 * i * 35.0 / 164.0, 1e-4);
    EXPECT_NEAR(AUXHeaterTemperature_STATE[i], 4.0 + 2.0 * i, 1e-4);
    EXPECT_NEAR(MainHeaterTemperature_STATE[i], 4.0 + 19 * i * 37.0 / 95.0, 1e-4);
    EXPECT_NEAR(Pressure_STATE[i], 100 * i * 135.0 / 1747.0, 1e-4);
  }
}

TEST_F(SensorTest, AveragesSpanFivePasses) {
  setCounts(0, 228, 128, 820, 17896);
  Do_Read_Sensors(0);
  // One reading of 135.0 among four zero counts: the mean count is 17896 / 5.
  EXPECT_NEAR(Pressure_STATE[0], (17896 / 5.0 - 16149) * 135.0 / 1747.0, 1e-3);
  EXPECT_NEAR(MainHeaterTemperature_STATE[0], 41.0, 1e-4);  // not averaged
}

TEST_F(SensorTest, PumpFlowEstimatesFollowTheCommandedSpeeds) {
  pumpIN[1].write(37.5);
  pumpOUT[1].write(80.0);
  Do_Read_Sensors(1);
  EXPECT_EQ(InputPumpSpeed_STATE[1], 37.5);
  EXPECT_EQ(OutputPumpSpeed_STATE[1], 80.0);
  PUMP_FLOWRATE = 250.0;
  Do_Read_Sensors(1);
  EXPECT_EQ(InputPumpSpeed_STATE[1], 93.75);
  EXPECT_EQ(OutputPumpSpeed_STATE[1], 200.0);
}

TEST_F(SensorTest, SwitchesAndBypassState) {
  sim::DigitalModule& d = digital(3);  // stations 2 and 3
  d.setInputLevel(7, true);            // station 3 lift up
  d.setInputLevel(9, false);           // station 3 lift wipe
  d.setInputLevel(11, true);           // station 3 lift down
  d.setInputLevel(13, false);          // station 3 stepper home
  d.setInputLevel(15, true);           // station 3 stepper limit
  bypassValve[3].write(1);
  Do_Read_Sensors(3);
  EXPECT_EQ(LiftUpSwitch_STATE[3], 1);
  EXPECT_EQ(LiftWipeSwitch_STATE[3], 0);
  EXPECT_EQ(LiftDownSwitch_STATE[3], 1);
  EXPECT_EQ(StepperHomeSwitch_STATE[3], 0);
  EXPECT_EQ(StepperLimitSwitch_STATE[3], 1);
  EXPECT_EQ(bypassValve_STATE[3], 1);
}

// Every switch of every station is read from its own input: the levels alternate from one
// station to the next and from one switch to the next, so a switch read from the neighbouring
// station's input, or another switch's, shows.
TEST_F(SensorTest, EveryStationReadsEachOfItsOwnSwitches) {
  const int firstInput[] = {6, 8, 10, 12, 14};  // up, wipe, down, home, limit; odd station +1
  auto level = [](int s, int k) { return (s + k) % 2 == 0; };
  for (int s = 0; s < NUM_STATIONS; ++s) {
    for (int k = 0; k < 5; ++k)
      digital(2 + s / 2).setInputLevel(firstInput[k] + s % 2, level(s, k));
  }
  for (int s = 0; s < NUM_STATIONS; ++s) Do_Read_Sensors(s);
  for (int s = 0; s < NUM_STATIONS; ++s) {
    SCOPED_TRACE("station " + std::to_string(s));
    const int32_t states[] = {LiftUpSwitch_STATE[s], LiftWipeSwitch_STATE[s],
                              LiftDownSwitch_STATE[s], StepperHomeSwitch_STATE[s],
                              StepperLimitSwitch_STATE[s]};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(states[k], level(s, k) ? 1 : 0) << "switch " << k;
  }
}

TEST_F(SensorTest, AbsentDigitalModuleGivesMarkedSwitchesAndAHotMainHeater) {
  setCounts(0, 228, 128, 820, 16149);
  sim::machine().chain().remove(2);
  Do_Read_Sensors(0);
  EXPECT_EQ(LiftUpSwitch_STATE[0], 999);
  EXPECT_EQ(StepperLimitSwitch_STATE[0], 999);
  // The absent module's 999.0 goes through the map; still above any heater limit.
  EXPECT_NEAR(MainHeaterTemperature_STATE[0], 110.71579, 1e-4);
}

TEST_F(SensorTest, AbsentFirstAnalogModuleMarksEveryStationInvalid) {
  for (int i = 0; i < NUM_STATIONS; ++i) {
    setCounts(i, 228, 128, 820, 16149);
    readSettled(i);
  }
  pumpIN[2].write(50.0);
  digital(3).setInputLevel(6, true);
  LiftUpSwitch_STATE[2] = 0;
  sim::machine().chain().remove(0);
  for (int i = 0; i < NUM_STATIONS; ++i) {
    SCOPED_TRACE(i);
    Do_Read_Sensors(i);
    EXPECT_EQ(FluidTemperature_STATE[i], 999.0);
    EXPECT_EQ(AUXHeaterTemperature_STATE[i], 999.0);
    EXPECT_EQ(MainHeaterTemperature_STATE[i], 999.0);
    EXPECT_EQ(Pressure_STATE[i], 999.0);
  }
  // Nothing else is refreshed, even where the digital module is present.
  EXPECT_EQ(InputPumpSpeed_STATE[2], 0.0);
  EXPECT_EQ(LiftUpSwitch_STATE[2], 0);
  // The module back: readings resume from the averages' last good values.
  sim::machine().chain().restore(0);
  Do_Read_Sensors(0);
  EXPECT_NEAR(Pressure_STATE[0], 0.0, 1e-3);
  EXPECT_NEAR(FluidTemperature_STATE[0], 37.0, 1e-4);
}

TEST_F(SensorTest, AbsentSecondAnalogModuleStopsTheStationPumps) {
  setCounts(2, 228, 128, 820, 17000);
  sim::machine().chain().remove(1);
  Do_Read_Sensors(2);
  EXPECT_NEAR(Pressure_STATE[2], -1170.7212, 1e-3);
  Station_MODE[2] = "RUN";
  Flow_SETPOINT[2] = 50.0;
  pumpIN[2].write(50.0);
  pumpOUT[2].write(50.0);
  Compute_PIG(2);
  EXPECT_EQ(pumpIN[2].speed, 0.0);
  EXPECT_EQ(pumpOUT[2].speed, 0.0);
}

class SensorPassTest : public SensorTest {
 protected:
  // Sensor passes in the next `scans` scan cycles: a pass overwrites the pressure.
  int countPasses(int scans) {
    int passes = 0;
    for (int n = 0; n < scans; ++n) {
      Pressure_STATE[0] = -12345.0;
      scan();
      if (Pressure_STATE[0] != -12345.0) ++passes;
    }
    return passes;
  }
};

TEST_F(SensorPassTest, EveryPeriodAndAcrossTheMillisWrap) {
  analog(0).setInputCode(0, 17000);
  scan(20);
  EXPECT_EQ(countPasses(100), 10);  // 1 s at 100 ms
  PIDdt_SETPOINT = 500;
  scan(50);
  EXPECT_EQ(countPasses(250), 5);  // 2.5 s at 500 ms
  PIDdt_SETPOINT = 100;
  at(0xFFFFFE00u);
  scan(1);
  EXPECT_EQ(countPasses(100), 10);  // through the wrap at 2^32
  EXPECT_LT(millis(), 0x10000u);
  EXPECT_EQ(countPasses(50), 5);
}

}  // namespace
