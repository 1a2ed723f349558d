// The shared clock hold client on one end of a socket pair, the test playing the clock hold on
// the other: times read back, answers split or queued, and each way the hold can fail.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "hostnet/clock_hold_client.h"

namespace {

// A client attached to one end of a connected pair; `hold` is the clock hold's end.
struct Pair {
  hostnet::ClockHoldClient client;
  int hold = -1;
  Pair() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client.attach(fds[0]);
    hold = fds[1];
  }
  ~Pair() {
    if (hold >= 0) close(hold);
  }
  void answer(const std::string& bytes) {
    ASSERT_EQ(write(hold, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the client has written so far.
  std::string asked() {
    char buf[256];
    const ssize_t n = recv(hold, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

TEST(ClockHoldClient, AsksForATimeAndReadsWhereTheClockStands) {
  Pair p;
  p.answer("1500\n");
  uint64_t now = 0;
  std::string error;
  ASSERT_TRUE(p.client.runUntil(1500, &now, 1000, &error)) << error;
  EXPECT_EQ(p.asked(), "1500\n");
  EXPECT_EQ(now, 1500u);
  // A time already passed: the hold answers where the clock stands, later than asked.
  p.answer("2250\n");
  ASSERT_TRUE(p.client.runUntil(0, &now, 1000, &error)) << error;
  EXPECT_EQ(p.asked(), "0\n");
  EXPECT_EQ(now, 2250u);
}

TEST(ClockHoldClient, AnswersQueuedTogetherAreEachTakenByTheirOwnStep) {
  Pair p;
  p.answer("1000\n2000\n30");
  uint64_t now = 0;
  std::string error;
  ASSERT_TRUE(p.client.runUntil(1000, &now, 1000, &error)) << error;
  EXPECT_EQ(now, 1000u);
  ASSERT_TRUE(p.client.runUntil(2000, &now, 1000, &error)) << error;
  EXPECT_EQ(now, 2000u);
  p.answer("00\n");  // the rest of a line begun before
  ASSERT_TRUE(p.client.runUntil(3000, &now, 1000, &error)) << error;
  EXPECT_EQ(now, 3000u);
}

TEST(ClockHoldClient, EachFailureIsNamedAndDisconnects) {
  enum class Hold { Garbage, EmptyLine, Closes, Silent };
  const struct {
    Hold hold;
    const char* error;
  } cases[] = {
      {Hold::Garbage, "the clock hold answered '12x', not a time"},
      {Hold::EmptyLine, "the clock hold answered '', not a time"},
      {Hold::Closes, "the clock hold closed"},
      {Hold::Silent, "the clock did not reach 500 ms within 50 ms"},
  };
  for (const auto& c : cases) {
    Pair p;
    if (c.hold == Hold::Garbage) p.answer("12x\n");
    if (c.hold == Hold::EmptyLine) p.answer("\n");
    if (c.hold == Hold::Closes) shutdown(p.hold, SHUT_WR);
    uint64_t now = 0;
    std::string error;
    EXPECT_FALSE(p.client.runUntil(500, &now, 50, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(p.client.connected()) << c.error;
    EXPECT_FALSE(p.client.runUntil(500, &now, 50, &error)) << c.error;
    EXPECT_EQ(error, "the clock hold is not connected");
  }
}

}  // namespace
