// Serial printing, the watchdog, the clocks and the real-time clock of the host platform.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "Arduino.h"
#include "mbed.h"
#include "platform/host/clock.h"
#include "platform/host/pins.h"
#include "platform/host/platform.h"
#include "platform/host/serial.h"

namespace {

// The member initialiser makes a new in-memory port for each test object, before SetUp hands it to
// the host layer. Output left over from one test therefore cannot turn up in the next one's
// takeOutput().
class SerialPrint : public ::testing::Test {
 protected:
  void SetUp() override { host::setSerialBackend(port_); }
  std::shared_ptr<host::MemorySerial> port_ = std::make_shared<host::MemorySerial>();
};

TEST_F(SerialPrint, NumbersAndLineEnds) {
  Serial.println("Analog 0 = ");
  Serial.print(42);
  Serial.print(' ');
  Serial.print(-7);
  Serial.print(' ');
  Serial.print(255, HEX);
  Serial.print(' ');
  Serial.print(-1, HEX);  // the 32-bit pattern, as on the controller
  Serial.print(' ');
  // Without a digit count a floating-point number prints with two decimals, so 3.14159 comes out
  // as 3.14.
  Serial.println(3.14159);
  // The largest unsigned 32-bit value; a path through a signed 32-bit type would print -1.
  Serial.println(4294967295ul);
  EXPECT_EQ(port_->takeOutput(), "Analog 0 = \r\n42 -7 FF FFFFFFFF 3.14\r\n4294967295\r\n");
}

TEST_F(SerialPrint, ClosedPortDropsOutputAndTestsFalse) {
  EXPECT_TRUE(static_cast<bool>(Serial));
  port_->setOpen(false);
  EXPECT_FALSE(static_cast<bool>(Serial));
  Serial.println("lost");
  // The byte arrives while the port is closed: available() reports 0, yet the byte is kept and
  // read after reopening. Output is treated differently, as "lost" is gone for good.
  port_->inject("x");
  EXPECT_EQ(Serial.available(), 0);
  port_->setOpen(true);
  EXPECT_EQ(port_->takeOutput(), "");
  EXPECT_EQ(Serial.read(), 'x');
  EXPECT_EQ(Serial.read(), -1);
}

TEST(Watchdog, StartsOnceWithinItsRangeAndExpiresUnlessKicked) {
  host::setClockMode(host::ClockMode::Virtual);
  auto& wd = mbed::Watchdog::get_instance();
  // Both values lie outside the accepted range. A refused start must leave the watchdog stopped,
  // or the start with 15000 below would fail too.
  EXPECT_FALSE(wd.start(0));
  EXPECT_FALSE(wd.start(40000));
  ASSERT_TRUE(wd.start(15000));
  EXPECT_FALSE(wd.start(1000)) << "a running watchdog keeps its timeout";
  EXPECT_FALSE(wd.stop());
  // One millisecond short of the timeout. The kick restarts the count, so after 29998 ms in all it
  // still has not expired; the next millisecond makes 15000 since the kick.
  host::advance(14999);
  EXPECT_FALSE(host::watchdogExpired());
  wd.kick();
  host::advance(14999);
  EXPECT_FALSE(host::watchdogExpired());
  host::advance(1);
  EXPECT_TRUE(host::watchdogExpired());
  // The watchdog is a single shared instance and stop() was refused, so the reset is what keeps a
  // running watchdog from reaching later tests.
  host::resetController();
  EXPECT_FALSE(wd.is_running());
}

TEST(VirtualClock, MovesOnlyWhenMovedAndTellsItsListeners) {
  host::setClockMode(host::ClockMode::Virtual);
  uint64_t seen = 0;
  int calls = 0;
  int id = host::addTimeListener([&](uint64_t now) {
    seen = now;
    ++calls;
  });
  const uint32_t t0 = millis();
  EXPECT_EQ(millis(), t0);
  // delay() moves the virtual clock itself and tells listeners once for the whole 250 ms. With the
  // advance(50) below that makes two calls, not one per millisecond.
  delay(250);
  EXPECT_EQ(millis() - t0, 250u);
  EXPECT_EQ(seen, host::nowMs());
  host::advance(50);
  EXPECT_EQ(calls, 2);
  // The listener holds references to locals of this test, so it must be removed before they go out
  // of scope.
  host::removeTimeListener(id);
  host::advance(50);
  EXPECT_EQ(calls, 2);
}

// Listeners are told in place: one may leave, drop another or add one while being told. A
// listener dropped during a round is not told again, not even later in that round; one added
// hears from the next move on.
TEST(VirtualClock, ListenersMayComeAndGoWhileBeingTold) {
  host::setClockMode(host::ClockMode::Virtual);
  std::vector<std::string> told;
  // Declared ahead of the lambdas, which capture them by reference: each id is known only once
  // addTimeListener returns, and is read later, when the listener is called.
  int self = 0, later = 0, added = 0;
  self = host::addTimeListener([&](uint64_t) {
    told.push_back("self");
    host::removeTimeListener(self);
    host::removeTimeListener(later);
    added = host::addTimeListener([&](uint64_t) { told.push_back("added"); });
  });
  const int keeps = host::addTimeListener([&](uint64_t) { told.push_back("keeps"); });
  later = host::addTimeListener([&](uint64_t) { told.push_back("later"); });
  host::advance(1);
  // Listeners are told in the order they were added. "later" was dropped before its turn came, and
  // "added" joined too late for this round.
  EXPECT_EQ(told, (std::vector<std::string>{"self", "keeps"}));
  told.clear();
  host::advance(1);
  EXPECT_EQ(told, (std::vector<std::string>{"keeps", "added"}));
  host::removeTimeListener(keeps);
  host::removeTimeListener(added);
  told.clear();
  host::advance(1);
  EXPECT_TRUE(told.empty());
}

TEST(RealTimeClock, FollowsTheVirtualClockAndSetsOnlyItself) {
  host::setClockMode(host::ClockMode::Virtual);
  timespec hostBefore;
  clock_gettime(CLOCK_REALTIME, &hostBefore);
  set_time(1709287200);  // 2024-03-01 10:00:00 UTC
  EXPECT_EQ(time(nullptr), 1709287200);
  // 61.5 s later the clock shows 61 whole seconds more, 1709287200 + 61 = 1709287261; the half
  // second is cut off, not rounded up.
  host::advance(61500);
  time_t now = 0;
  EXPECT_EQ(time(&now), 1709287261);
  EXPECT_EQ(now, 1709287261);
  tm parts{};
  ASSERT_NE(localtime_r(&now, &parts), nullptr);
  // The expected hour is the UTC one, so this counts on local time being UTC.
  EXPECT_EQ(parts.tm_hour, 10);
  EXPECT_EQ(parts.tm_min, 1);
  timespec hostAfter;
  clock_gettime(CLOCK_REALTIME, &hostAfter);
  // Had set_time reached the host's clock, it would now read close to the value set. The 300-day
  // distance tells the two apart, provided the host's own date is correct.
  EXPECT_GT(hostAfter.tv_sec, 1709287261 + 86400 * 300) << "the host clock was touched";
  EXPECT_GE(hostAfter.tv_sec, hostBefore.tv_sec);
}

TEST(Pins, ModesLevelsAndAnalogCounts) {
  pinMode(7, OUTPUT);
  digitalWrite(7, HIGH);
  EXPECT_EQ(host::pinModeOf(7), OUTPUT);
  EXPECT_EQ(host::pinLevel(7), HIGH);
  host::setAnalogInput(3, 512);
  EXPECT_EQ(analogRead(3), 512);
  EXPECT_EQ(analogRead(A3), 512);
  host::setAnalogInput(4, 5000);
  // Inputs above the 10-bit range are held at its top, 1023, while a channel that does not exist
  // reads -1.
  EXPECT_EQ(analogRead(4), 1023);
  EXPECT_EQ(analogRead(99), -1);
}

}  // namespace
