// Stored settings: record formats byte for byte, and what start-up loads from them.
#include <kvstore_global_api.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/process_image.h"
#include "protocol/persistence.h"
#include "support/harness.h"

namespace {

// The raw record stored under key, or an empty vector when there is none.
std::vector<uint8_t> record(const char* key) {
  // Larger than the 4, 8 and 20 byte records the tests compare, so a record with surplus bytes
  // comes back longer than expected and fails instead of being cut to fit.
  uint8_t buf[256];
  size_t size = 0;
  // A failed read and a stored record of zero length both end as the empty vector, so a caller
  // cannot tell them apart.
  if (kv_get(key, buf, sizeof buf, &size) != MBED_SUCCESS) return {};
  return std::vector<uint8_t>(buf, buf + size);
}

// Copies the value's memory as it stands, so T has to be trivially copyable. Comparing these bytes
// with a record checks its length and type width as well as its value: an int stored as a double
// would not match.
template <typename T>
std::vector<uint8_t> bytesOf(T v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// Adds nothing to the harness fixture. A test saves its records first and then calls powerUp() or
// Do_kv_get() itself, because the settings are read from the store at that moment.
class PersistenceTest : public qtest::FirmwareTest {};

TEST_F(PersistenceTest, MakeKeyFillsInTheStationNumberAndStaysTerminated) {
  char key[48];
  makeKey(key, sizeof key, "FluidTemperature%d_SETPOINT", 4);
  EXPECT_STREQ(key, "FluidTemperature4_SETPOINT");

  // Room for seven characters and the terminator, so the cut falls inside the fixed text, before
  // the station number is reached.
  char small[8];
  std::memset(small, 'x', sizeof small);
  makeKey(small, sizeof small, "Pressure%d_SETPOINT", 1);
  EXPECT_STREQ(small, "Pressur");  // cut, never overrun

  // The format alone is longer than the 48 byte buffer, so the text ends before the conversion: 47
  // characters and the terminator.
  std::string longFormat(80, 'a');
  longFormat += "%d";
  makeKey(key, sizeof key, longFormat.c_str(), 2);
  EXPECT_EQ(std::strlen(key), 47u);

  // Whatever the format and number, the text is the one snprintf gives, cut the same way.
  const char* formats[] = {"P%d_SETPOINT", "%d", "Station%d", "NoNumber", "A%%d", "%d%%", ""};
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, and the
  // minus sign would only be applied to it afterwards.
  const int numbers[] = {0, 4, 12, -7, 2147483647, -2147483647 - 1};
  // 48 holds every text whole, 5 cuts inside longer ones ("%d" with 2147483647 becomes "2147"),
  // and 1 leaves room for the terminator only.
  const size_t sizes[] = {48, 5, 1};
  for (const char* format : formats) {
    for (int n : numbers) {
      for (size_t size : sizes) {
        char want[48];
        // snprintf serves as the reference. A format without a conversion ignores the extra
        // number, and "A%%d" yields the literal text "A%d".
        snprintf(want, size, format, n);
        // Longer than the largest size under test, so at least 16 filler bytes always lie behind
        // the part makeKey may use. The loop below starts at size, which leaves bytes between the
        // terminator and size unchecked.
        char got[64];
        std::memset(got, 'x', sizeof got);
        makeKey(got, size, format, n);
        EXPECT_STREQ(got, want) << format << " " << n << " size " << size;
        for (size_t k = size; k < sizeof got; ++k) {
          EXPECT_EQ(got[k], 'x') << "wrote past the buffer at " << k << ": " << format << " " << n;
        }
      }
    }
  }
}

// A buffer of no bytes is left alone, a missing buffer is not written, and a missing format
// gives the empty text: the result is always terminated and never beyond the buffer.
TEST_F(PersistenceTest, MakeKeyWithoutRoomOrFormatWritesNothingOrTheEmptyText) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  makeKey(buf, 0, "P%d_SETPOINT", 1);
  for (char c : buf) EXPECT_EQ(c, 'x');
  makeKey(nullptr, 8, "P%d_SETPOINT", 1);  // nothing to write into: no crash
  makeKey(nullptr, 0, "P%d_SETPOINT", 1);
  makeKey(buf, sizeof buf, nullptr, 1);
  EXPECT_STREQ(buf, "");
  // Only the terminator was written; the rest of the buffer keeps its filler.
  EXPECT_EQ(buf[1], 'x');
}

TEST_F(PersistenceTest, StationOfKeyAcceptsExactlyTheKeysMakeKeyBuilds) {
  // The limits are derived from NUM_STATIONS, so the last accepted and first refused number move
  // with it. The rows with 12 and 41 are fixed and count on fewer than 12 stations.
  const std::string last = std::to_string(NUM_STATIONS);
  const std::string beyond = std::to_string(NUM_STATIONS + 1);
  // station is the expected result, with 0 for "no station key". name is a std::string so that it
  // can carry a zero byte: the row of length 19 is the 18 characters of "Pressure1_SETPOINT" plus
  // one zero, which must count as surplus text.
  struct Case {
    std::string name;
    const char* format;
    int station;
  };
  const Case cases[] = {
      {"Pressure1_SETPOINT", "Pressure%d_SETPOINT", 1},
      {"Pressure" + last + "_SETPOINT", "Pressure%d_SETPOINT", NUM_STATIONS},
      {"StationID3", "StationID%d", 3},  // nothing after the number
      {"P2_SETPOINT", "P%d_SETPOINT", 2},
      {"Pressure0_SETPOINT", "Pressure%d_SETPOINT", 0},  // no station 0
      {"Pressure" + beyond + "_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure01_SETPOINT", "Pressure%d_SETPOINT", 0},  // a built key has no leading zero
      {"Pressure99999999999999999999_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure-1_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure+1_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure 1_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure1x_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure_SETPOINT", "Pressure%d_SETPOINT", 0},  // no number
      {"Pressure", "Pressure%d_SETPOINT", 0},           // the text before the number only
      {"Pressure1", "Pressure%d_SETPOINT", 0},
      {"Pressure1_SETPOIN", "Pressure%d_SETPOINT", 0},
      {"Pressure1_SETPOINTS", "Pressure%d_SETPOINT", 0},  // more after the key
      {"Pressure1_STATE", "Pressure%d_SETPOINT", 0},
      {"pressure1_SETPOINT", "Pressure%d_SETPOINT", 0},  // case counts
      {"Flow1_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"PID_TRIM_LO1_SETPOINT", "P%d_SETPOINT", 0},
      {"Station1_MODE", "StationID%d", 0},
      {"StationID", "StationID%d", 0},
      {"StationID3x", "StationID%d", 0},
      {std::string("Pressure1_SETPOINT\0", 19), "Pressure%d_SETPOINT", 0},  // zero byte after
      {"", "Pressure%d_SETPOINT", 0},
      {"1", "%d", 1},
      {"", "%d", 0},
      {"NoNumber", "NoNumber", 0},  // a format without a number names no station key
      {"A1%", "A%d%%", 0},
      {"A1%%", "A%d%%", 0},  // a format with another conversion names no station
      {"A%d", "A%%d", 0},
      {"Pressure12_SETPOINT", "Pressure%d_SETPOINT", 0},  // two digits are beyond the stations
      {"Pressure41_SETPOINT", "Pressure%d_SETPOINT", 0},
      {"Pressure1_SETPOINX", "Pressure%d_SETPOINT", 0},  // the text after the number differs
      {"Pressure1xSETPOINT", "Pressure%d_SETPOINT", 0},
  };
  for (const Case& c : cases) {
    // The size goes along with the pointer, since taking the length from a terminator would hide
    // the zero byte in that row.
    EXPECT_EQ(stationOfKey(c.name.data(), c.name.size(), c.format), c.station)
        << "\"" << c.name << "\" against " << c.format;
  }

  // Only the given length counts, and missing texts name nothing.
  EXPECT_EQ(stationOfKey("Pressure2_SETPOINT and more", 18, "Pressure%d_SETPOINT"), 2);
  // One character short of the full 18: the final T is there in memory but outside the given
  // length, so the text after the number no longer matches.
  EXPECT_EQ(stationOfKey("Pressure2_SETPOINT", 17, "Pressure%d_SETPOINT"), 0);
  EXPECT_EQ(stationOfKey(nullptr, 0, "Pressure%d_SETPOINT"), 0);
  EXPECT_EQ(stationOfKey("Pressure2_SETPOINT", 18, nullptr), 0);

  // Every key makeKey builds for a station is matched back to that station.
  for (const char* format : {"Pressure%d_SETPOINT", "StationID%d", "P%d_SETPOINT", "%d"}) {
    // Keys number the stations from 1, while the setting arrays start at 0.
    for (int n = 1; n <= NUM_STATIONS; ++n) {
      char key[48];
      makeKey(key, sizeof key, format, n);
      EXPECT_EQ(stationOfKey(key, std::strlen(key), format), n) << key;
    }
  }
}

TEST_F(PersistenceTest, RecordsHoldTheVariablesRawBytes) {
  double d = -29.6;
  kvSaveDouble("PID_TRIM_LO1_SETPOINT", &d);
  EXPECT_EQ(record("PID_TRIM_LO1_SETPOINT"), bytesOf(d));

  int dt = 250;
  kvSaveInt("PIDdt_SETPOINT", &dt);
  // 250 is 0xFA, stored in four bytes with the lowest first.
  EXPECT_EQ(record("PIDdt_SETPOINT"), (std::vector<uint8_t>{0xFA, 0x00, 0x00, 0x00}));

  int32_t octet = -2;
  kvSaveInt32("IP1_SETUP", &octet);
  // -2 in two's complement: 0xFFFFFFFE, lowest byte first.
  EXPECT_EQ(record("IP1_SETUP"), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  int32_t pos = 20000;
  kvSaveLong("LiftWipe_SETPOINT", &pos);
  // 20000 is 0x4E20. This save function writes four bytes as well.
  EXPECT_EQ(record("LiftWipe_SETPOINT"), (std::vector<uint8_t>{0x20, 0x4E, 0x00, 0x00}));
}

TEST_F(PersistenceTest, TextRecordsAreTwentyZeroFilledBytes) {
  struct Case {
    const char* text;
    std::string stored;
  } cases[] = {
      {"Line A", "Line A"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRS"},  // 25 characters keep 19
      {"", ""},
      {nullptr, ""},
  };
  // Each round overwrites the same key, so the empty text after the 19 kept letters also shows
  // that no letters of the previous record remain.
  for (const Case& c : cases) {
    kvSaveCString20("StationID2", c.text);
    std::vector<uint8_t> expected(20, 0);
    // Copies the letters without a terminator; the zeros already in the vector supply it and the
    // filling up to 20 bytes.
    std::memcpy(expected.data(), c.stored.data(), c.stored.size());
    EXPECT_EQ(record("StationID2"), expected) << (c.text ? c.text : "(null)");
  }
}

TEST_F(PersistenceTest, FreshStoreKeepsPowerUpValuesAndEmptyNames) {
  powerUp();
  EXPECT_EQ(SystemID, "");
  for (int i = 0; i < NUM_STATIONS; ++i) {
    EXPECT_EQ(StationID[i], "");
    EXPECT_EQ(P_SETPOINT[i], 0.1);
    EXPECT_EQ(I_SETPOINT[i], 0.001);
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[i], -5.0);
    EXPECT_EQ(PID_TRIM_HI_SETPOINT[i], 5.0);
  }
  EXPECT_EQ(IP1_SETUP, 192);
  EXPECT_EQ(IP4_SETUP, 152);
  EXPECT_EQ(PIDdt_SETPOINT, 100);
  EXPECT_EQ(LiftWipe_SETPOINT, 16500);
  EXPECT_EQ(GUI_NumStations, 4);
}

// With nothing stored, start-up runs on the initial value of every stored setting.
TEST_F(PersistenceTest, FreshStoreGivesEveryStoredSettingItsInitialValue) {
  powerUp();
  // The pairs hold copies, so this table must be built after powerUp() to see what start-up left
  // in the variables. The integer settings convert to double without loss.
  const std::pair<const char*, double> numbers[] = {
      {"IP1_SETUP", IP1_SETUP},
      {"IP2_SETUP", IP2_SETUP},
      {"IP3_SETUP", IP3_SETUP},
      {"IP4_SETUP", IP4_SETUP},
      {"PID_I_MULTIPLIER", PID_I_MULTIPLIER},
      {"MAX_HEATER_TEMP_C", MAX_HEATER_TEMP_C},
      {"PIDdt_SETPOINT", PIDdt_SETPOINT},
      {"PurgeSpeed_SETPOINT", PurgeSpeed_SETPOINT},
      {"FlushSpeed_SETPOINT", FlushSpeed_SETPOINT},
      {"GUI_Printbar", GUI_Printbar},
      {"GUI_NumStations", GUI_NumStations},
      {"PUMP_FLOWRATE", PUMP_FLOWRATE},
      {"TrayExtend_SETPOINT", TrayExtend_SETPOINT},
      {"TraySpit_SETPOINT", TraySpit_SETPOINT},
      {"LiftDown_SETPOINT", LiftDown_SETPOINT},
      {"LiftWipe_SETPOINT", LiftWipe_SETPOINT},
  };
  // Matched to the names above by position, so both lists must keep the same order.
  const double initial[] = {192,  168, 1, 152,   0.001, 100.0, 100,   90.0,
                            90.0, 0,   4, 100.0, 18800, 14500, 27650, 16500};
  // Compares the lengths only; two swapped entries would still compile.
  static_assert(sizeof initial / sizeof initial[0] == sizeof numbers / sizeof numbers[0],
                "one initial value per setting");
  for (size_t k = 0; k < sizeof initial / sizeof initial[0]; ++k) {
    EXPECT_EQ(numbers[k].second, initial[k]) << numbers[k].first;
  }
  for (int i = 0; i < NUM_STATIONS; ++i) {
    SCOPED_TRACE("station " + std::to_string(i + 1));
    EXPECT_EQ(Pressure_SETPOINT[i], 0.0);
    EXPECT_EQ(Flow_SETPOINT[i], 0.0);
    EXPECT_EQ(FluidTemperature_SETPOINT[i], 0.0);
    EXPECT_EQ(P_SETPOINT[i], 0.1);
    EXPECT_EQ(I_SETPOINT[i], 0.001);
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[i], -5.0);
    EXPECT_EQ(PID_TRIM_HI_SETPOINT[i], 5.0);
    EXPECT_EQ(StationID[i], "");
  }
  EXPECT_EQ(SystemID, "");
  // Here 13500 could also be the wipe position of 16500 less 3000. The next test moves the wipe
  // position to 20000, where such a link would give 17000.
  EXPECT_EQ(LiftSpit_SETPOINT, 13500);
}

TEST_F(PersistenceTest, StartUpLoadsEveryStoredSetting) {
  // One distinct value per key, saved the way the commands save them.
  const double dv = 12.25;
  // Differs from the initial values of these five settings (0.001, 100 and 90), so one that is not
  // loaded shows up.
  double d = dv;
  const char* doubles[] = {"PID_I_MULTIPLIER", "MAX_HEATER_TEMP_C", "PurgeSpeed_SETPOINT",
                           "FlushSpeed_SETPOINT", "PUMP_FLOWRATE"};
  for (const char* k : doubles) kvSaveDouble(k, &d);
  int32_t ip[4] = {10, 0, 0, 5};
  kvSaveInt32("IP1_SETUP", &ip[0]);
  kvSaveInt32("IP2_SETUP", &ip[1]);
  kvSaveInt32("IP3_SETUP", &ip[2]);
  kvSaveInt32("IP4_SETUP", &ip[3]);
  // Has to lie within 1 to 5000, or start-up would replace it with 100.
  int dt = 40;
  kvSaveInt("PIDdt_SETPOINT", &dt);
  int32_t gp = 3, gn = 2, te = 100, ts = 200, ld = 300, lw = 20000;
  kvSaveInt32("GUI_Printbar", &gp);
  kvSaveInt32("GUI_NumStations", &gn);
  kvSaveLong("TrayExtend_SETPOINT", &te);
  kvSaveLong("TraySpit_SETPOINT", &ts);
  kvSaveLong("LiftDown_SETPOINT", &ld);
  kvSaveLong("LiftWipe_SETPOINT", &lw);
  kvSaveCString20("SystemID", "Supply A");
  const char* formats[] = {
      "Pressure%d_SETPOINT",   "Flow%d_SETPOINT", "FluidTemperature%d_SETPOINT",
      "P%d_SETPOINT",          "I%d_SETPOINT",    "PID_TRIM_LO%d_SETPOINT",
      "PID_TRIM_HI%d_SETPOINT"};
  char key[48];
  for (int n = 1; n <= 4; ++n) {
    for (size_t f = 0; f < 7; ++f) {
      // Station number in the hundreds, position in formats in the units: the flow of station 2 is
      // 201. A value loaded into the wrong station or setting is therefore recognisable.
      double v = n * 100 + static_cast<double>(f);
      makeKey(key, sizeof key, formats[f], n);
      kvSaveDouble(key, &v);
    }
    // Station 3 gets no name record, which shows that a gap neither shifts the names after it nor
    // ends the loading.
    if (n != 3) {
      makeKey(key, sizeof key, "StationID%d", n);
      kvSaveCString20(key, (std::string("Station ") + std::to_string(n)).c_str());
    }
  }

  powerUp();

  EXPECT_EQ(PID_I_MULTIPLIER, dv);
  EXPECT_EQ(MAX_HEATER_TEMP_C, dv);
  EXPECT_EQ(PurgeSpeed_SETPOINT, dv);
  EXPECT_EQ(FlushSpeed_SETPOINT, dv);
  EXPECT_EQ(PUMP_FLOWRATE, dv);
  EXPECT_EQ(IP1_SETUP, 10);
  EXPECT_EQ(IP4_SETUP, 5);
  // The address is put together from the four separately stored numbers.
  EXPECT_EQ(SavedIP, IPAddress(10, 0, 0, 5));
  // The gateway does not follow the stored address.
  EXPECT_EQ(gw, IPAddress(192, 168, 1, 1));
  EXPECT_EQ(PIDdt_SETPOINT, 40);
  EXPECT_EQ(GUI_Printbar, 3);
  EXPECT_EQ(GUI_NumStations, 2);
  EXPECT_EQ(TrayExtend_SETPOINT, 100);
  EXPECT_EQ(TraySpit_SETPOINT, 200);
  EXPECT_EQ(LiftDown_SETPOINT, 300);
  EXPECT_EQ(LiftWipe_SETPOINT, 20000);
  EXPECT_EQ(LiftSpit_SETPOINT, 13500);  // never follows the wipe position
  EXPECT_EQ(SystemID, "Supply A");
  for (int i = 0; i < 4; ++i) {
    // Index i belongs to key number i + 1, and the offsets 0 to 6 below follow the order of
    // formats.
    const double base = (i + 1) * 100;
    EXPECT_EQ(Pressure_SETPOINT[i], base + 0);
    EXPECT_EQ(Flow_SETPOINT[i], base + 1);
    EXPECT_EQ(FluidTemperature_SETPOINT[i], base + 2);
    EXPECT_EQ(P_SETPOINT[i], base + 3);
    EXPECT_EQ(I_SETPOINT[i], base + 4);
    EXPECT_EQ(PID_TRIM_LO_SETPOINT[i], base + 5);
    EXPECT_EQ(PID_TRIM_HI_SETPOINT[i], base + 6);
  }
  EXPECT_EQ(StationID[0], "Station 1");
  EXPECT_EQ(StationID[1], "Station 2");
  EXPECT_EQ(StationID[2], "");  // missing record
  EXPECT_EQ(StationID[3], "Station 4");
}

// A stored period the commands would refuse must not blind the controller after a restart.
TEST_F(PersistenceTest, StoredSensorPeriodOutsideItsRangeLoadsAsThePowerUpValue) {
  // Each pair is the stored period and the one expected after loading. 0 and 5001 lie just outside
  // the range, 1 and 5000 are its accepted ends.
  const std::pair<int, int> cases[] = {{-1, 100}, {0, 100},     {5001, 100}, {2147483647, 100},
                                       {1, 1},    {5000, 5000}, {250, 250}};
  for (const auto& c : cases) {
    int stored = c.first;
    kvSaveInt("PIDdt_SETPOINT", &stored);
    // 777 is inside the range but is no expected result, so a load that merely skipped a refused
    // record and left the variable alone would fail.
    PIDdt_SETPOINT = 777;  // whatever ran before the restart
    Do_kv_get();
    EXPECT_EQ(PIDdt_SETPOINT, c.second) << c.first;
    EXPECT_EQ(record("PIDdt_SETPOINT"), bytesOf(c.first)) << "the record is left as it was";
  }
}

TEST_F(PersistenceTest, TextRecordWithoutTerminatorIsReadNoFurtherThanTwentyBytes) {
  // Not produced by the controller, but a record must never be read beyond its 20 bytes.
  const char full[24] = "ABCDEFGHIJKLMNOPQRSTUVW";
  // Written with kv_set directly because kvSaveCString20 would cut the text to 19 letters and a
  // zero. These 24 bytes are 23 letters and a zero, so none of the first 20 is a terminator.
  kv_set("SystemID", full, 24, 0);
  powerUp();
  // T is the 20th letter: all 20 bytes count as text, one more than a saved name can have.
  EXPECT_EQ(SystemID, "ABCDEFGHIJKLMNOPQRST");
}

}  // namespace
