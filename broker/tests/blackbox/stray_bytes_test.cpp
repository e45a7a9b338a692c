// What a device puts around its answers on the real Dorvel: a keep-alive joined to an answer, a false
// frame start before answers, CR LF after each. Each case runs beside a control without the stray bytes.
#include "broker/tests/blackbox/broker_fixture.h"

#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

class StrayBytesTest : public BrokerTest {
 protected:
  bool Exchange(TestSocket& client, TestSocket& device, std::uint32_t id, const Bytes& before, const Bytes& after,
                std::size_t payload = 40) {
    return BrokerTest::Exchange(
        client, device, id, [&](std::uint8_t slot) { return Frame(slot, id, Bytes(payload, 'a')); }, before, after);
  }
};

TEST_F(StrayBytesTest, AKeepAliveJoinedToAnAnswerCostsNothing) {
  StartBroker({.check_hw = true, .white_list = "4242\r\n"});
  TestSocket client = ConnectClient();
  for (const std::uint32_t id : {5505315u, 4587811u, 5570559u, 21386581u, 33554723u}) {
    for (const bool serial : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (serial ? " with its serial" : " without a serial"));
      TestSocket device = ConnectDevice(id, serial ? std::optional<std::uint32_t>(4242) : std::nullopt);
      const Bytes keep = BuildDeviceIdPacket({0, id, 4242, serial});
      EXPECT_TRUE(Exchange(client, device, id, {}, {})) << "control";
      EXPECT_TRUE(Exchange(client, device, id, keep, {})) << "keep-alive before";
      EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "keep-alive before";
      EXPECT_TRUE(Exchange(client, device, id, {}, keep)) << "keep-alive after";
      EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "keep-alive after";
    }
  }
  EXPECT_EQ(broker().CountDebug(" -"), 0) << "a white-listed device was refused";
}

// A false start of the device, or a stray byte that makes one of another device, costs the answers behind
// it nothing: each goes as it comes, and the keep-alives are answered. The false start is logged once as a
// lost part, the stray byte as dropped.
TEST_F(StrayBytesTest, AFalseStartCostsTheAnswersBehindItNothing) {
  TestSocket asker = ConnectClient(), idle = ConnectClient();
  constexpr std::uint32_t kId = 4587811;
  TestSocket device = ConnectDevice(kId);
  const Bytes keep = BuildDeviceIdPacket({0, kId, 0, false});
  struct Case {
    const char* name;
    Bytes stray;
    const char* log;
  };
  const Case cases[] = {{"control", {}, ""},
                        {"its own false start", emu::FalseFrameStart(kMaxDevicePayload, kId, 1), "Part lost "},
                        {"a stray byte", {0xE5}, "Dropped "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dropped = c.log + std::to_string(kId) + " l=";
    const int before = broker().CountDebug(dropped + std::to_string(c.stray.size()));
    if (!c.stray.empty()) {
      ASSERT_TRUE(device.Send(c.stray));
    }
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(Exchange(asker, device, kId, {}, {})) << "answer " << i;
      ASSERT_TRUE(device.Send(keep));
      EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "time reply " << i;
    }
    EXPECT_TRUE(idle.ReceiveFor(kQuiet).empty());
    if (!c.stray.empty()) {
      EXPECT_TRUE(WaitForDebugCount(dropped + std::to_string(c.stray.size()), before + 1));
    }
  }
  EXPECT_EQ(broker().CountDebug("Part lost"), 1);
}

TEST_F(StrayBytesTest, CrLfAfterEachAnswerCostsNothing) {
  std::vector<TestSocket> clients;
  for (int slot = 1; slot <= 66; ++slot) clients.push_back(ConnectClient());
  constexpr std::uint32_t kId = 5570559;
  TestSocket device = ConnectDevice(kId);
  for (const int slot : {1, 65, 66}) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(Exchange(clients[slot - 1], device, kId, {}, {'\r', '\n'}, 5)) << "slot " << slot << ", answer " << i;
    }
  }
}

}  // namespace
}  // namespace tarv::testing
