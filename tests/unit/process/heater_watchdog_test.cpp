// The overheat latch and the four heater watchdog relays.
#include <gtest/gtest.h>

#include "core/channel_map.h"
#include "core/process_image.h"
#include "platform/host/pins.h"
#include "process/QELO_PROCESS.h"
#include "process_fixture.h"

namespace {

const int kRelayPins[4] = {0, 1, 2, 3};
const int kLightPins[4] = {7, 9, 8, 153};

class HeaterWatchdogTest : public ptest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    for (int i = 0; i < NUM_STATIONS; ++i) {
      MainHeaterTemperature_STATE[i] = 50.0;
      AUXHeaterTemperature_STATE[i] = 50.0;
      Station_MODE[i] = "STOP";
    }
  }

  // The common value of the four relays and their lights; -1 when they disagree.
  int relays() {
    const int v = heaterWatchdogRELAY[0].state;
    for (int k = 0; k < 4; ++k) {
      if (heaterWatchdogRELAY[k].state != v) return -1;
      if (host::pinLevel(kRelayPins[k]) != v || host::pinLevel(kLightPins[k]) != v) return -1;
    }
    return v;
  }
};

TEST_F(HeaterWatchdogTest, RelaysCloseOnlyWhileAStationRuns) {
  Do_HeaterWatchdog();
  EXPECT_EQ(relays(), 0);
  Station_MODE[2] = "run";  // modes match exactly
  Do_HeaterWatchdog();
  EXPECT_EQ(relays(), 0);
  Station_MODE[2] = "RUN";
  Do_HeaterWatchdog();
  EXPECT_EQ(relays(), 1);
  Station_MODE[2] = "PURGE";
  Do_HeaterWatchdog();
  EXPECT_EQ(relays(), 0);
}

TEST_F(HeaterWatchdogTest, OverheatLatchesUntilACommandClearsIt) {
  Station_MODE[0] = "RUN";
  AUXHeaterTemperature_STATE[3] = 120.5;
  Do_HeaterWatchdog();
  EXPECT_EQ(OVERHEAT, 1);
  EXPECT_EQ(relays(), 0);
  AUXHeaterTemperature_STATE[3] = 50.0;
  Do_HeaterWatchdog();
  EXPECT_EQ(OVERHEAT, 1);
  EXPECT_EQ(relays(), 0);
  OVERHEAT = 0;  // as a command sets it
  Do_HeaterWatchdog();
  EXPECT_EQ(relays(), 1);
}

TEST_F(HeaterWatchdogTest, TripThresholds) {
  struct Case {
    double main, aux;
    int expectOverheat;
  };
  const Case cases[] = {
      {120.0, 50.0, 0},     // at the limit: not above it
      {50.0, 120.0, 0},     //
      {120.01, 50.0, 1},    // main heater above the limit
      {50.0, 998.9, 1},     // just below the marker still counts
      {999.0, 999.0, 0},    // the invalid marker never trips
      {5000.0, 1e9, 0},     // nor anything above it
      {110.71579, 0.0, 0},  // an absent digital module's main heater value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.main << " / " << c.aux);
    OVERHEAT = 0;
    MainHeaterTemperature_STATE[1] = c.main;
    AUXHeaterTemperature_STATE[1] = c.aux;
    Do_HeaterWatchdog();
    EXPECT_EQ(OVERHEAT, c.expectOverheat);
  }
}

// Every element of every station is watched: any one of the eight heaters alone above the
// limit, with a station running, latches the overheat and opens the relays.
TEST_F(HeaterWatchdogTest, EachHeaterOfEachStationAloneTrips) {
  for (int s = 0; s < NUM_STATIONS; ++s) {
    for (bool main : {true, false}) {
      SCOPED_TRACE(testing::Message() << "station " << s << (main ? " main" : " aux"));
      OVERHEAT = 0;
      for (int i = 0; i < NUM_STATIONS; ++i) {
        MainHeaterTemperature_STATE[i] = 50.0;
        AUXHeaterTemperature_STATE[i] = 50.0;
        Station_MODE[i] = "RUN";
      }
      (main ? MainHeaterTemperature_STATE : AUXHeaterTemperature_STATE)[s] = 121.0;
      Do_HeaterWatchdog();
      EXPECT_EQ(OVERHEAT, 1);
      EXPECT_EQ(relays(), 0);
    }
  }
}

TEST_F(HeaterWatchdogTest, OnlyOverheatOneHoldsTheRelaysOff) {
  Station_MODE[1] = "RUN";
  OVERHEAT = 2;
  Do_HeaterWatchdog();
  EXPECT_EQ(OVERHEAT, 2);
  EXPECT_EQ(relays(), 1);
  MainHeaterTemperature_STATE[0] = 121.0;
  Do_HeaterWatchdog();
  EXPECT_EQ(OVERHEAT, 1);
  EXPECT_EQ(relays(), 0);
}

TEST_F(HeaterWatchdogTest, HeaterLimitIsBoundedAndSetsTheTripPoint) {
  MAX_HEATER_TEMP_C = 150.0;
  AUXHeaterTemperature_STATE[0] = 125.0;  // below 150 + 20, above 100 + 20
  Do_HeaterWatchdog();
  EXPECT_EQ(MAX_HEATER_TEMP_C, 100.0);
  EXPECT_EQ(OVERHEAT, 1);

  OVERHEAT = 0;
  MAX_HEATER_TEMP_C = -5.0;
  AUXHeaterTemperature_STATE[0] = 20.5;
  Do_HeaterWatchdog();
  EXPECT_EQ(MAX_HEATER_TEMP_C, 0.0);
  EXPECT_EQ(OVERHEAT, 1);
}

// Main heater temperature counts at a digital input: 4 + (count - 725) * 37 / 95 °C.
const uint16_t kMainHeaterAt110C = 997;  // 4 + 272 * 37 / 95 = 109.9
const uint16_t kMainHeaterAt90C = 946;   // 4 + 221 * 37 / 95 = 90.1
const int kFluidAt2C = 64;               // controller analog count of 2.0 °C fluid

TEST_F(HeaterWatchdogTest, RunsEveryScanBeforeTheStations) {
  Station_MODE[0] = "RUN";
  scan();
  EXPECT_EQ(relays(), 1);
  Station_MODE[0] = "STOP";
  scan();
  EXPECT_EQ(relays(), 0);

  // Stations 1 and 2 stand stopped long past the main heater's minimum off time, with cold
  // fluid and main heaters at 110 and 90 °C: both are free to switch on when they start.
  for (int i = 0; i < 2; ++i) {
    FluidTemperature_SETPOINT[i] = 60.0;
    host::setAnalogInput(i, kFluidAt2C);
  }
  digital(2).setInputCount(0, kMainHeaterAt110C);
  digital(2).setInputCount(1, kMainHeaterAt90C);
  runFor(6000);
  ASSERT_EQ(OVERHEAT, 0);  // 110 °C is below the trip point of 100 + 20
  ASSERT_NEAR(FluidTemperature_STATE[0], 2.0, 1e-6);

  // A heater limit of 150 and both stations started in the same scan: the watchdog bounds the
  // limit to 100 before station 1's heater is decided, so 110 °C holds it off; station 2, below
  // the limit, shows the start alone would have switched it on.
  MAX_HEATER_TEMP_C = 150.0;
  Station_MODE[0] = "RUN";
  Station_MODE[1] = "RUN";
  scan();
  EXPECT_EQ(MAX_HEATER_TEMP_C, 100.0);
  EXPECT_FALSE(digital(2).output(0));
  EXPECT_TRUE(digital(2).output(1));
}

}  // namespace
