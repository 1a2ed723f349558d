// The lockstep bus's records as both ends read and write them, and the twin's refusal of an
// image it cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/target/bus_protocol.h"
#include "support/harness.h"
#include "support/subprocess.h"

namespace {

TEST(TargetBusCodec, ValuesAndTextsComeBackAsWritten) {
  uint8_t buf[64];
  qbus::Writer w(buf, sizeof buf);
  w.put<uint8_t>(7).put<int32_t>(-123456).put<double>(-0.1).put<float>(NAN).text("kv/key");
  ASSERT_FALSE(w.overflowed());
  qbus::Reader r(buf, w.length());
  EXPECT_EQ(r.get<uint8_t>(), 7);
  EXPECT_EQ(r.get<int32_t>(), -123456);
  EXPECT_EQ(r.get<double>(), -0.1);
  EXPECT_TRUE(std::isnan(r.get<float>()));
  const uint32_t n = r.get<uint32_t>();
  const uint8_t* p = r.bytes(n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), "kv/key");
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_FALSE(r.bad());
}

// A record that does not fit is noticed and nothing is written past the mailbox; a short record
// reads as zeros and is marked bad, never read past its end.
TEST(TargetBusCodec, OverrunsAreNoticedNotMade) {
  uint8_t buf[8] = {};
  qbus::Writer w(buf, 6);
  w.put<uint32_t>(0x01020304u).put<uint32_t>(0xFFFFFFFFu);
  EXPECT_TRUE(w.overflowed());
  EXPECT_EQ(w.length(), 4u);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(buf[5], 0);

  qbus::Reader r(buf, 6);
  EXPECT_EQ(r.get<uint32_t>(), 0x01020304u);
  EXPECT_EQ(r.get<uint32_t>(), 0u);
  EXPECT_TRUE(r.bad());
  EXPECT_EQ(r.bytes(1), nullptr);
}

TEST(TargetFirmwareOption, AMissingImageIsRefusedByName) {
  const std::string dir = qtest::makeTempDir("target-missing");
  qtest::Subprocess p;
  ASSERT_TRUE(p.start({QELO_SIM_PATH, "--firmware", dir + "/none.elf", "--serial", "none",
                       "--kv-dir", dir + "/kv", "--clock", "virtual", "--run-for", "10"}));
  EXPECT_NE(p.wait(30000), 0);
  EXPECT_NE(p.err().find(dir + "/none.elf"), std::string::npos) << p.err();
  EXPECT_NE(p.err().find("tools/build-target.sh"), std::string::npos) << p.err();
}

}  // namespace
