#include "app/controller.h"

#include <Arduino.h>
#include <OptaBlue.h>
#include <kvstore_global_api.h>
#include <stdio.h>

#include "comms/QELO_COMMS_POLLER.h"
#include "config/QELO_WIRING.h"
#include "core/channel_map.h"
#include "core/process_image.h"
#include "core/rtc_setup.h"
#include "core/sensor_pass.h"
#include "core/station_mode_table.h"
#include "motion/QELO_STEPPER_R1.h"
#include "process/QELO_PROCESS.h"
#include "protocol/dispatch.h"
#include "protocol/persistence.h"

namespace {

const uint32_t kSerialBaud = 115200;
const uint32_t kSerialWaitMs = 1000;
const uint32_t kWatchdogTimeoutMs = 15000;
const size_t kLineSize = 256;

uint32_t lastSensorReadMs = 0;

}  // namespace

std::string buildSoftwareRev() {
  return std::string("KOTH_HTTP") + "_SO_R0.0.4";
}

void setup() {
  // 1. USB serial intake.
  comms.beginSerial(Serial, kSerialBaud);

  // 2. Give a host up to a second to open the port; start-up goes on either way.
  const uint32_t waitStart = millis();
  while (!Serial && millis() - waitStart < kSerialWaitMs) {
    delay(1);
  }

  // 3. Expansion bus and modules.
  OptaController.begin();
  OptaController.update();

  // 4. Firmware identity.
  SoftwareRev = buildSoftwareRev();

  // 5. Stored settings.
  Do_kv_get();

  // 6. Controller address from the (possibly stored) octets.
  SavedIP = ipFromSetup(IP1_SETUP, IP2_SETUP, IP3_SETUP, IP4_SETUP);

  // 7. Stepper drivers and actuators.
  initStepper();

  // 8. Initial speed and acceleration of the stepper axes of print bars 1 and 2.
  for (int axis = 1; axis <= qelo_wiring::kStartupMotionAxes; ++axis) {
    if (!stepperIsAxisOnline(static_cast<uint8_t>(axis))) continue;
    char motionLine[80];
    snprintf(motionLine, sizeof motionLine,
             "{\"id\":\"stepper\",\"cmd\":\"setSpeed\",\"axis\":%d,\"value\":500}", axis);
    i2cSendLine(motionLine);
    snprintf(motionLine, sizeof motionLine,
             "{\"id\":\"stepper\",\"cmd\":\"setAccel\",\"axis\":%d,\"value\":500}", axis);
    i2cSendLine(motionLine);
  }

  // 9. Ethernet and the HTTP JSON endpoint; commands still arrive on USB serial if it fails.
  comms.beginHttpJsonWithConfig(myPort, mac, SavedIP, dns, gw, subnet);
  Serial.println("[ETH] HTTP JSON mode on port 80, endpoint /json");

  // 10.
  PULLER = 0;

  // 11. Bind the expansion modules.
  for (int i = 0; i < qelo_wiring::kModulesPerKind; ++i) {
    myAnalogExpansion[i] =
        Opta::AnalogExpansion(OptaController.getExpansion(qelo_wiring::kFirstAnalogPosition + i));
  }
  for (int i = 0; i < qelo_wiring::kModulesPerKind; ++i) {
    myDigitalExpansion[i] = Opta::DigitalStSolidExpansion(
        OptaController.getExpansion(qelo_wiring::kFirstDigitalPosition + i));
  }

  // 12. Module presence lines.
  Serial.print("Analog 0 = ");
  Serial.println(myAnalogExpansion[0] ? 1 : 0);
  Serial.print("Analog 1 = ");
  Serial.println(myAnalogExpansion[1] ? 1 : 0);
  Serial.print("Digital 0 = ");
  Serial.println(myDigitalExpansion[0] ? 1 : 0);
  Serial.print("Digital 1 = ");
  Serial.println(myDigitalExpansion[1] ? 1 : 0);

  // 13. Bind every channel object.
  initArrays();

  // 14. From here on every scan cycle must refresh the watchdog.
  mbed::Watchdog::get_instance().start(kWatchdogTimeoutMs);
}

void Do_StateMachine() {
  const uint32_t now = millis();
  OptaController.update();
  bindLateModules();
  Do_RTC_SETUP_Routing();
  Do_HeaterWatchdog();
  Do_SystemCommand();

  const bool sensorCycle = sensorPassDue(now, &lastSensorReadMs, PIDdt_SETPOINT);
  for (int i = 0; i < NUM_STATIONS; ++i) {
    if (sensorCycle) Do_Read_Sensors(i);
    if (modes::does(Station_MODE[i], modes::kRegulates)) {
      Do_Run(i);
    } else {
      Do_Stop(i);
      auxHeaterSSR[i].write(0.0);
      mainHeaterSSR[i].write(0);
    }
  }

  if (REBOOT == 0) mbed::Watchdog::get_instance().kick();
  if (CLEAR_MEMORY != 0) {
    kv_reset("/kv/");
    CLEAR_MEMORY = 0;
  }
}

void loop() {
  serviceStepper();
  handleLimitSwitches();
  OptaController.update();
  Do_StateMachine();
  comms.pollOnce();
  {
    char line[kLineSize];
    while (comms.getLine(line, kLineSize)) {
      Do_JSON(line);
      comms.finishHttpResponseIfNeeded("{\"OK\":1}");
    }
  }

  if (!jsonString.empty()) {
    char line[kLineSize];
    size_t n = jsonString.copy(line, kLineSize - 1);
    line[n] = '\0';
    Do_JSON(line);
    comms.finishHttpResponseIfNeeded("{\"OK\":1}");
    jsonString.clear();
  }
}
