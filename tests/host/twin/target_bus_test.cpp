// The lockstep bus's records as both ends read and write them, the twin's servers of the
// image's requests, and the twin's refusal of an image it cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/i2c.h"
#include "platform/target/bus_protocol.h"
#include "support/harness.h"
#include "support/subprocess.h"
#include "twin/run/target_servers.h"

namespace {

namespace op = qbus::op;
namespace arg = qbus::arg;
using qbus::Blob;
using qbus::ModuleHandle;
using qbus::Text;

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

// Stands in for a twin's server: keeps what each handler was given, answers with fixed results.
struct Recorder {
  std::string seen;
  std::vector<uint8_t> bytes;

  std::tuple<bool, arg::Index, arg::Address, int32_t, arg::Modules> on(op::OptaGet,
                                                                       int32_t device) {
    seen = "device " + std::to_string(device);
    return std::make_tuple(true, arg::Index{2}, arg::Address{0x0D}, int32_t{4}, arg::Modules{3});
  }
  std::tuple<int32_t, uint32_t, Blob> on(op::KvGet, uint32_t size, arg::HasBuffer hasBuffer,
                                         arg::WantsSize wantsSize, Text key) {
    seen = std::to_string(size) + " " + std::to_string(hasBuffer.value) + " " +
           std::to_string(wantsSize.value) + " " + std::string(key.data, key.size);
    static const uint8_t value[] = {'4', '2', 0};
    return std::make_tuple(int32_t{-7}, uint32_t{3}, Blob{value, 3});
  }
  uint8_t on(op::WireTransmit, uint8_t address, bool stop, Blob data) {
    seen = std::to_string(address) + " " + std::to_string(stop);
    bytes.assign(data.data, data.data + data.size);
    return 2;
  }
  void on(op::AnAdcConfig, ModuleHandle m, uint8_t ch, arg::AdcType type, arg::PullDown pullDown,
          arg::Rejection rejection, arg::Diagnostic diagnostic, arg::Milliamps ma) {
    seen = std::to_string(m.kind) + " " + std::to_string(m.bound) + " " + std::to_string(m.index) +
           " " + std::to_string(m.address) + " " + std::to_string(m.type) + " / " +
           std::to_string(ch) + " " + std::to_string(type.value) + " " +
           std::to_string(pullDown.value) + std::to_string(rejection.value) +
           std::to_string(diagnostic.value) + " " + std::to_string(ma.value);
  }
  int32_t on(op::EthBegin, qbus::Mac mac, arg::Ip ip, arg::Dns dns, arg::Gateway gateway,
             arg::Subnet subnet, arg::Timeout timeout, arg::ResponseTimeout response) {
    seen = std::to_string(mac.bytes[0]) + ":" + std::to_string(mac.bytes[5]) + " " +
           std::to_string(ip.value) + " " + std::to_string(dns.value) + " " +
           std::to_string(gateway.value) + " " + std::to_string(subnet.value) + " " +
           std::to_string(timeout.value) + " " + std::to_string(response.value);
    return 1;
  }
};

// Writes an operation's arguments as the target does, serves them as the twin does.
template <typename Op, typename... A>
std::vector<uint8_t> roundTrip(Recorder& server, const A&... a) {
  uint8_t request[256];
  qbus::Writer w(request, sizeof request);
  qbus::putArguments<Op>(w, a...);
  EXPECT_FALSE(w.overflowed());
  std::vector<uint8_t> answer(256);
  qbus::Reader r(request, w.length());
  qbus::Writer out(answer.data(), static_cast<uint32_t>(answer.size()));
  qbus::serveWith<Op>(server, r, out);
  EXPECT_EQ(r.remaining(), 0u) << "the twin read fewer bytes than the target wrote";
  EXPECT_FALSE(r.bad());
  answer.resize(out.length());
  return answer;
}

// Each kind of argument and result arrives in its place: scalars of every width, bools, texts,
// bytes, a MAC, a module handle, and results of one or several values.
TEST(TargetBusOperations, ArgumentsAndResultsArriveInTheirPlaces) {
  Recorder s;
  std::vector<uint8_t> a = roundTrip<op::OptaGet>(s, int32_t{-3});
  EXPECT_EQ(s.seen, "device -3");
  qbus::Reader r(a.data(), static_cast<uint32_t>(a.size()));
  const auto got = qbus::getResult<op::OptaGet>(r);
  EXPECT_TRUE(std::get<bool>(got));
  EXPECT_EQ(std::get<arg::Index>(got).value, 2);
  EXPECT_EQ(std::get<arg::Address>(got).value, 0x0D);
  EXPECT_EQ(std::get<int32_t>(got), 4);
  EXPECT_EQ(std::get<arg::Modules>(got).value, 3);
  EXPECT_EQ(r.remaining(), 0u);

  const char key[] = "kv/Pressure1_SP";
  a = roundTrip<op::KvGet>(s, uint32_t{64}, arg::HasBuffer{true}, arg::WantsSize{false},
                           Text{key, sizeof key - 1});
  EXPECT_EQ(s.seen, "64 1 0 kv/Pressure1_SP");
  qbus::Reader kv(a.data(), static_cast<uint32_t>(a.size()));
  const auto value = qbus::getResult<op::KvGet>(kv);
  EXPECT_EQ(std::get<int32_t>(value), -7);
  EXPECT_EQ(std::get<uint32_t>(value), 3u);
  ASSERT_EQ(std::get<Blob>(value).size, 3u);
  EXPECT_EQ(std::memcmp(std::get<Blob>(value).data, "42", 3), 0);

  const uint8_t data[] = {0xA5, 0x00, 0xFF};
  a = roundTrip<op::WireTransmit>(s, uint8_t{0x0E}, false, Blob{data, 3});
  EXPECT_EQ(s.seen, "14 0");
  EXPECT_EQ(s.bytes, std::vector<uint8_t>(data, data + 3));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], 2);

  a = roundTrip<op::AnAdcConfig>(s, ModuleHandle{qbus::KindAnalog, true, 1, 0x0C, 4}, uint8_t{7},
                                 arg::AdcType{1}, arg::PullDown{true}, arg::Rejection{false},
                                 arg::Diagnostic{true}, arg::Milliamps{20});
  EXPECT_EQ(s.seen, "1 1 1 12 4 / 7 1 101 20");
  EXPECT_TRUE(a.empty()) << "a posted operation has no result";

  a = roundTrip<op::EthBegin>(s, qbus::Mac{{0xDE, 1, 2, 3, 4, 0xEF}}, arg::Ip{0x0100007F},
                              arg::Dns{2}, arg::Gateway{3}, arg::Subnet{0x00FFFFFF},
                              arg::Timeout{60000}, arg::ResponseTimeout{4000});
  EXPECT_EQ(s.seen, "222:239 16777343 2 3 16777215 60000 4000");
}

// A record cut short reads as zeros, marked bad, never past its end; a byte string longer than
// what is left is not handed on.
TEST(TargetBusOperations, AShortRecordIsNoticedNotOverrun) {
  uint8_t request[64];
  qbus::Writer w(request, sizeof request);
  const uint8_t data[] = {1, 2, 3, 4};
  qbus::putArguments<op::WireTransmit>(w, uint8_t{9}, true, Blob{data, 4});
  for (uint32_t cut : {0u, 1u, 5u, w.length() - 1}) {
    SCOPED_TRACE(cut);
    Recorder s;
    qbus::Reader r(request, cut);
    uint8_t answer[8];
    qbus::Writer out(answer, sizeof answer);
    qbus::serveWith<op::WireTransmit>(s, r, out);
    EXPECT_TRUE(r.bad());
    EXPECT_TRUE(s.bytes.empty());
  }
}

// An I2C device for the twin's server: acknowledges writes, answers reads with a counting
// pattern of whatever length is asked.
struct CountingDevice : host::I2cDevice {
  bool ack = true;
  bool onWrite(const uint8_t*, size_t) override { return ack; }
  size_t onRead(uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i);
    return size;
  }
};

// The twin's I2C server: a write's status as the host platform gives it; a read of the whole
// buffer comes back whole; a write the target took as known but that now has another status
// stops the bus with a reason.
TEST(TargetBusServers, WireAnswersAsTheHostPlatformAndChecksKnownStatuses) {
  CountingDevice dev;
  host::i2cAttach(0x0E, &dev);
  twin::target::WireServer wire;
  const uint8_t cmd[] = {0x85};
  EXPECT_EQ(wire.on(op::WireTransmit(), 0x0E, true, Blob{cmd, 1}), 0);
  EXPECT_EQ(wire.on(op::WireTransmit(), 0x0F, true, Blob{cmd, 1}), 2);

  for (uint32_t n : {1u, 4u, 255u, 256u}) {
    const Blob got = wire.on(op::WireRequest(), 0x0E, n, true);
    ASSERT_EQ(got.size, n);
    EXPECT_EQ(got.data[n - 1], static_cast<uint8_t>(n - 1));
  }

  wire.on(op::WireTransmitKnown(), 0x0E, true, arg::Status{0}, Blob{cmd, 1});
  EXPECT_TRUE(wire.broken().empty());
  dev.ack = false;
  wire.on(op::WireTransmitKnown(), 0x0E, true, arg::Status{0}, Blob{cmd, 1});
  EXPECT_NE(wire.broken().find("address 14 had status 2"), std::string::npos) << wire.broken();
  host::i2cAttach(0x0E, nullptr);
}

// The dispatch finds each operation's server by its code; an unknown code is answered with
// nothing and changes nothing.
TEST(TargetBusServers, DispatchReachesTheOperationsServerByCode) {
  CountingDevice dev;
  host::i2cAttach(0x0E, &dev);
  twin::target::PlatformServers servers;
  uint8_t request[64];
  qbus::Writer w(request, sizeof request);
  qbus::putArguments<op::WireRequest>(w, uint8_t{0x0E}, uint32_t{3}, true);
  uint8_t answer[64];
  qbus::Reader r(request, w.length());
  qbus::Writer out(answer, sizeof answer);
  servers.serve(qbus::OpWireRequest, r, out);
  qbus::Reader back(answer, out.length());
  const Blob got = qbus::getResult<op::WireRequest>(back);
  ASSERT_EQ(got.size, 3u);
  EXPECT_EQ(got.data[2], 2);

  qbus::Reader none(request, w.length());
  qbus::Writer nothing(answer, sizeof answer);
  servers.serve(999, none, nothing);
  EXPECT_EQ(nothing.length(), 0u);
  EXPECT_TRUE(servers.broken().empty());
  host::i2cAttach(0x0E, nullptr);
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
