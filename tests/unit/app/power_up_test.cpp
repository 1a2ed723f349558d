// Power-up values, identity and the start-up spine.
#include <gtest/gtest.h>

#include <mbed.h>

#include "app/controller.h"
#include "core/process_image.h"
#include "support/harness.h"

namespace {

using qtest::FirmwareTest;

// Without a fixture or a powerUp() call, this reads the globals as they stand before start-up
// runs, so it needs a process in which nothing has changed them yet.
TEST(ProcessImage, PowerUpValues) {
  for (int i = 0; i < NUM_STATIONS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Station_MODE[i], "STOP");
    EXPECT_EQ(Pressure_SETPOINT[i], 0.0);
    EXPECT_EQ(Flow_SETPOINT[i], 0.0);
    EXPECT_EQ(FluidTemperature_SETPOINT[i], 0.0);
    EXPECT_EQ(AUXHeaterTemperature_SETPOINT[i], 100.0);
    EXPECT_EQ(P_SETPOINT[i], 0.1);
    EXPECT_EQ(I_SETPOINT[i], 0.001);
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[i], -5.0);
    EXPECT_EQ(PID_TRIM_HI_SETPOINT[i], 5.0);
    EXPECT_EQ(SpraySpeed_SETPOINT[i], 50.0);
    EXPECT_EQ(Pressure_STATE[i], 0.0);
    // Temperatures start at 999.0, the value the scenario tests see while an analog module is out,
    // so an unread sensor cannot pass for a cold one; pressure starts at 0.0 instead.
    EXPECT_EQ(FluidTemperature_STATE[i], 999.0);
    EXPECT_EQ(AUXHeaterTemperature_STATE[i], 999.0);
    EXPECT_EQ(MainHeaterTemperature_STATE[i], 999.0);
    EXPECT_TRUE(StationID[i].empty());
  }
  EXPECT_EQ(MAX_PRESSURE, 500.0);
  EXPECT_EQ(PUMP_FLOWRATE, 100.0);
  EXPECT_EQ(PIDdt_SETPOINT, 100);
  EXPECT_EQ(MAX_HEATER_TEMP_C, 100.0);
  EXPECT_EQ(StartupTimer_SETUP, 10000);
  EXPECT_EQ(GUI_NumStations, 4);
  EXPECT_EQ(TrayExtend_SETPOINT, 18800);
  EXPECT_EQ(TraySpit_SETPOINT, 14500);
  EXPECT_EQ(LiftWipe_SETPOINT, 16500);
  EXPECT_EQ(LiftDown_SETPOINT, 27650);
  EXPECT_EQ(LiftSpit_SETPOINT, 13500);
  EXPECT_EQ(RTC_SETUP, "2025-10-23 19:12:54");
  EXPECT_EQ(REBOOT, 0);
  EXPECT_EQ(CLEAR_MEMORY, 0);
  EXPECT_EQ(OVERHEAT, 0);
  EXPECT_EQ(spitStep, STEP_START);
  EXPECT_FALSE(spitCommand || printCommand || wipeCommand);
  EXPECT_EQ(AlarmStatus[0], '\0');
  EXPECT_EQ(subnet, IPAddress(255, 255, 255, 0));
  EXPECT_EQ(dns, IPAddress(192, 168, 1, 1));
  EXPECT_EQ(gw, IPAddress(192, 168, 1, 1));
  const byte expectedMac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0xFE, 0xED};
  EXPECT_EQ(0, memcmp(mac, expectedMac, 6));
  EXPECT_EQ(myPort, 80);
}

// Only the low 8 bits of each octet setting count.
TEST(ProcessImage, AddressFromOctets) {
  EXPECT_EQ(ipFromSetup(192, 168, 1, 152), IPAddress(192, 168, 1, 152));
  // 266 is 256 + 10, so its low byte is 10; below, -1 and 511 both give 255, while 256 and 1024
  // give 0.
  EXPECT_EQ(ipFromSetup(266, 0, 0, 5), IPAddress(10, 0, 0, 5));
  EXPECT_EQ(ipFromSetup(-1, 256, 511, 1024), IPAddress(255, 0, 255, 0));
}

TEST(ProcessImage, IdentityString) {
  EXPECT_EQ(buildSoftwareRev(), "KOTH_HTTP_SO_R0.0.4");
  EXPECT_EQ(buildSoftwareRev().size(), 19u);
}

class StartUp : public FirmwareTest {};

TEST_F(StartUp, BuildsIdentityAndAddressAndArmsWatchdog) {
  IP1_SETUP = 10;
  IP2_SETUP = 0;
  IP3_SETUP = 0;
  IP4_SETUP = 5;
  powerUp();
  EXPECT_EQ(SoftwareRev, "KOTH_HTTP_SO_R0.0.4");
  EXPECT_EQ(SavedIP, IPAddress(10, 0, 0, 5));
  // Gateway and DNS come from the power-up octets, not from the stored address.
  EXPECT_EQ(gw, IPAddress(192, 168, 1, 1));
  EXPECT_EQ(PULLER, 0);
  EXPECT_TRUE(mbed::Watchdog::get_instance().is_running());
  // In milliseconds: once armed, the watchdog resets the board unless it is kicked within 15
  // seconds.
  EXPECT_EQ(mbed::Watchdog::get_instance().get_timeout(), 15000u);
}

// Without a host on the serial port start-up waits no more than about a second.
TEST_F(StartUp, WaitsAtMostASecondForTheSerialHost) {
  serial_->setOpen(false);
  const uint32_t before = millis();
  powerUp();
  const uint32_t waited = millis() - before;
  // The lower bound proves that start-up does wait; the upper one leaves 100 ms for the rest of
  // its work.
  EXPECT_GE(waited, 1000u);
  EXPECT_LT(waited, 1100u);
}

// Relies on the fixture's port being open without a setOpen() call; 50 ms is far below the
// one-second wait.
TEST_F(StartUp, DoesNotWaitWhenAHostIsPresent) {
  const uint32_t before = millis();
  powerUp();
  EXPECT_LT(millis() - before, 50u);
}

// The runtime library's standard streams reach the USB serial port through the console hooks.
TEST_F(StartUp, ConsoleHooksNameTheSerialPort) {
  // Descriptors 0, 1 and 2 are standard input, output and error. The checks are ASSERTs because
  // the handle is dereferenced below.
  for (int fd = 0; fd < 3; ++fd) {
    ASSERT_EQ(mbed::mbed_override_console(fd), static_cast<mbed::FileHandle*>(Serial));
    ASSERT_EQ(mbed::mbed_target_override_console(fd), static_cast<mbed::FileHandle*>(Serial));
  }
  mbed::mbed_override_console(1)->write("to stdout\r\n", 11);
  EXPECT_EQ(takeSerial(), "to stdout\r\n");
}

}  // namespace
