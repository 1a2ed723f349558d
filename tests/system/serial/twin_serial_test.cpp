// The command protocol end to end through the twin's USB serial port, as a serial terminal
// uses it: lines typed in, replies and console lines read back.
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/harness.h"
#include "support/subprocess.h"

namespace {

using Json = nlohmann::ordered_json;

class TwinSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { kvDir_ = qtest::makeTempDir("protocol-kv"); }

  void start() {
    sim_ = std::make_unique<qtest::Subprocess>();
    ASSERT_TRUE(sim_->start({QELO_SIM_PATH, "--serial", "stdio", "--clock", "virtual", "--speed",
                             "20", "--kv-dir", kvDir_, "--http", "127.0.0.1:0"}));
    ASSERT_TRUE(sim_->waitForOutput("[ETH] HTTP JSON mode on port 80", 10000)) << sim_->err();
    seen_ = sim_->out().size();
  }

  void stop() {
    sim_->signal(SIGTERM);
    EXPECT_GE(sim_->wait(10000), 0);
    sim_.reset();
  }

  // Types one line as a terminal does (CR LF) and returns the next JSON reply line.
  Json request(const std::string& line) {
    sim_->write(line + "\r\n");
    return nextReply();
  }

  // The next reply line after those already taken: an object, or the report null.
  Json nextReply() {
    for (int waited = 0; waited <= 10000; waited += 50) {
      const std::string& out = sim_->out();
      size_t end = out.find('\n', seen_);
      while (end != std::string::npos) {
        std::string line = out.substr(seen_, end - seen_);
        seen_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "null") return Json();
        if (!line.empty() && line[0] == '{') return Json::parse(line, nullptr, false);
        end = out.find('\n', seen_);  // a console line: skip it
      }
      sim_->waitForOutput("\x01", 50);  // never printed: just gathers output for 50 ms
    }
    ADD_FAILURE() << "no reply; output so far:\n" << sim_->out();
    return Json(Json::value_t::discarded);
  }

  // Polls the lift position until it reads `target` or 30 s of wall time have passed.
  int32_t liftPositionOnceItReaches(int32_t target) {
    int32_t pos = INT32_MIN;
    for (int k = 0; k < 300 && pos != target; ++k) {
      Json r = request(R"({"GET":"LiftPos1_STATE"})");
      if (!r.is_object()) break;
      pos = r["LiftPos1_STATE"].get<int32_t>();
      sim_->waitForOutput("\x01", 100);
    }
    return pos;
  }

  std::string kvDir_;
  std::unique_ptr<qtest::Subprocess> sim_;
  size_t seen_ = 0;
};

TEST_F(TwinSerialTest, SettingsLineThenReportRequest) {
  start();
  sim_->write("{\"Pressure1_SETPOINT\":2.5,\"Station2_MODE\":\"PURGE\"}\r\n");
  Json r = request(R"({"GET":"OP_SETTINGS"})");
  ASSERT_TRUE(r.is_object()) << sim_->out();
  EXPECT_EQ(r.size(), 40u);
  EXPECT_EQ(r.begin().key(), "Station1_MODE");
  EXPECT_EQ(r["Pressure1_SETPOINT"], 2.5);
  EXPECT_EQ(r["Station2_MODE"], "PURGE");

  EXPECT_EQ(request(R"({"GET":"ALL"})").size(), 129u);
  EXPECT_EQ(request(R"({"GET":1})"), Json());
  EXPECT_EQ(request("{\"GET\":"), Json::parse(R"({"JSON_ERROR":"IncompleteInput"})"));
  stop();
}

TEST_F(TwinSerialTest, MotionRequestMovesTheLift) {
  start();
  sim_->write("{\"id\":\"stepper\",\"cmd\":\"liftWipe\"}\r\n");
  EXPECT_EQ(liftPositionOnceItReaches(16500), 16500);

  sim_->write("{\"id\":\"motion\",\"cmd\":\"spit\"}\r\n");
  // The spit sequence takes the lift to the spit position first.
  EXPECT_EQ(liftPositionOnceItReaches(13500), 13500);
  stop();
}

TEST_F(TwinSerialTest, LongSystemIdIsReportedWholeAndComesBackShortenedAfterARestart) {
  const std::string name = "Print line 7 - west bay A";  // 25 characters
  ASSERT_EQ(name.size(), 25u);
  start();
  sim_->write("{\"SystemID\":\"" + name + "\"}\r\n");
  EXPECT_EQ(request(R"({"GET":"SystemID"})")["SystemID"], name);
  stop();

  start();
  EXPECT_EQ(request(R"({"GET":"SystemID"})")["SystemID"], name.substr(0, 19));

  // A watchdog restart of the running twin loads the same record.
  sim_->write("{\"SystemID\":\"" + name + "\",\"REBOOT\":1}\r\n");
  EXPECT_EQ(request(R"({"GET":"SystemID"})")["SystemID"], name);
  const size_t before = sim_->out().size();
  for (int k = 0; k < 300 && sim_->out().find("[ETH]", before) == std::string::npos; ++k) {
    sim_->waitForOutput("\x01", 100);
  }
  ASSERT_NE(sim_->out().find("[ETH]", before), std::string::npos) << "no restart";
  seen_ = sim_->out().size();
  Json r = request(R"({"GET":"SYS_SETTINGS"})");
  EXPECT_EQ(r["SystemID"], name.substr(0, 19));
  EXPECT_EQ(r["REBOOT"], 0);
  stop();
}

}  // namespace
