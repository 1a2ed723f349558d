// The firmware's table for the twin: checked at load, and its report reader gives every key as
// the report itself would, without a line on the serial port.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "contract/firmware_contract.h"
#include "core/process_image.h"
#include "support/harness.h"
#include "twin/run/firmware.h"

namespace {

using qtest::FirmwareTest;

// Asks the table twice: the call with no buffer only returns the value's length, and the second
// fills a string of that length. An unknown key has length 0, so the result is empty. The text is
// raw JSON, with a string's quotes kept.
std::string reportValue(const char* key) {
  const QeloFirmwareContract* c = qelo_firmware_contract();
  std::string text(c->reportValue(key, nullptr, 0), '\0');
  // The extra byte gives room for a terminator, which falls on the null that std::string keeps
  // after its last character.
  c->reportValue(key, &text[0], text.size() + 1);
  return text;
}

TEST(Contract, LoadChecksTheTablesVersionAndSize) {
  std::string error;
  EXPECT_TRUE(twin::checkContract(qelo_firmware_contract(), &error)) << error;
  EXPECT_FALSE(twin::checkContract(nullptr, &error));

  // Each case starts again from a fresh copy, so one wrong field alone causes the refusal and the
  // shared table stays intact.
  QeloFirmwareContract other = *qelo_firmware_contract();
  other.version = QELO_CONTRACT_VERSION + 1;
  ASSERT_FALSE(twin::checkContract(&other, &error));
  EXPECT_NE(error.find("version " + std::to_string(QELO_CONTRACT_VERSION + 1)), std::string::npos)
      << error;
  other = *qelo_firmware_contract();
  other.size -= 8;
  EXPECT_FALSE(twin::checkContract(&other, &error));
  other = *qelo_firmware_contract();
  other.loop = nullptr;
  EXPECT_FALSE(twin::checkContract(&other, &error));
}

// A firmware built for another number of stations than the machine has would index the
// machine's stations past their end (or leave some undriven): the twin refuses it, naming both.
TEST(Contract, LoadRefusesAFirmwareForAnotherStationCount) {
  // One too few, one too many and none: the counts must match exactly, so a smaller firmware is
  // refused too.
  for (int32_t stations : {NUM_STATIONS - 1, NUM_STATIONS + 1, 0}) {
    QeloFirmwareContract other = *qelo_firmware_contract();
    other.stations = stations;
    std::string error;
    ASSERT_FALSE(twin::checkContract(&other, &error)) << stations;
    EXPECT_NE(error.find("built for " + std::to_string(stations) + " stations"), std::string::npos)
        << error;
    EXPECT_NE(error.find("machine has " + std::to_string(NUM_STATIONS)), std::string::npos)
        << error;
  }
}

TEST(Contract, ModuleExportsAValidTable) {
  std::string error;
  auto fw = twin::loadFirmwareModule(QELO_FW_MODULE_PATH, &error);
  ASSERT_TRUE(fw) << error;
  ASSERT_NE(fw->contract(), nullptr);
  EXPECT_NE(fw->contract(), qelo_firmware_contract()) << "the module's own table, not the test's";
  EXPECT_EQ(fw->contract()->stations, NUM_STATIONS);
}

TEST(Contract, AccessorsReadTheProcessImage) {
  const QeloFirmwareContract* c = qelo_firmware_contract();
  Pressure_SETPOINT[2] = 21.5;
  FluidTemperature_STATE[3] = 44.25;
  Station_MODE[1] = "PURGE";
  EXPECT_EQ(c->pressureSetpoint(2), 21.5);
  EXPECT_EQ(c->fluidTemperatureState(3), 44.25);
  // The first index past the end and the one below 0 both give NaN, not a neighbour's value.
  EXPECT_TRUE(std::isnan(c->pressureSetpoint(NUM_STATIONS)));
  EXPECT_TRUE(std::isnan(c->pressureState(-1)));

  // Room for three characters and the terminator. PURGE is cut to PUR, yet the call returns 5, so
  // a caller can tell that text was lost and how much room it needs.
  char mode[4];
  EXPECT_EQ(c->stationMode(1, mode, sizeof mode), 5u) << "full length";
  EXPECT_STREQ(mode, "PUR") << "bounded and terminated";
  // An index without a station also empties the buffer; otherwise the PUR from the call before
  // would remain.
  EXPECT_EQ(c->stationMode(7, mode, sizeof mode), 0u);
  EXPECT_STREQ(mode, "");

  c->setReboot(1);
  EXPECT_EQ(REBOOT, 1);
  EXPECT_EQ(c->reboot(), 1);
}

TEST_F(FirmwareTest, ContractReportsEachKeyAsTheReportDoes) {
  powerUp();
  send("{\"Pressure2_SETPOINT\":2.5,\"Station3_MODE\":\"FLUSH\",\"SystemID\":\"bar\"}\n");
  runFor(3000);  // the sensor averages settle, so every state holds still between reads
  takeSerial();
  for (const char* key : {"Pressure2_SETPOINT", "Station3_MODE", "SystemID", "Pressure1_STATE",
                          "FluidTemperature4_STATE"}) {
    SCOPED_TRACE(key);
    send(std::string("{\"GET\":\"") + key + "\"}\n");
    scan(2);
    std::string fromReport = takeSerial();
    while (!fromReport.empty() && (fromReport.back() == '\n' || fromReport.back() == '\r'))
      fromReport.pop_back();
    // For SystemID both sides are {"SystemID":"bar"}: the table's value keeps its quotes, and the
    // test adds only the key and the braces.
    EXPECT_EQ(fromReport, "{\"" + std::string(key) + "\":" + reportValue(key) + "}");
    EXPECT_EQ(takeSerial(), "") << "reading through the table sends nothing";
  }
  EXPECT_EQ(reportValue("NoSuchKey"), "");
  EXPECT_EQ(reportValue("ALL"), "") << "a group is not a key";
}

}  // namespace
