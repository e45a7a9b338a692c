// A device's stream as a link brings it, on the real Dorvel: an answer in slow pieces, stray bytes or a
// broken-off answer before an answer, stray bytes behind a keep-alive, a broken-off answer given up while
// the answer still comes, a first identification in pieces. Each row runs beside its control, the same
// answer or identification written whole.
#include "broker/tests/blackbox/broker_fixture.h"

#include <functional>
#include <optional>
#include <thread>

#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

// Within this of its last byte an answer that waits on nothing arrives.
constexpr milliseconds kPrompt = 500ms;

// A piece the device writes, after a pause.
struct Write {
  Bytes bytes;
  milliseconds pause{0};
};

std::vector<Write> Pieces(const Bytes& b, std::size_t count, milliseconds pause) {
  std::vector<Write> writes;
  for (std::size_t i = 0; i < count; ++i)
    writes.push_back({Slice(b, b.size() * i / count, b.size() * (i + 1) / count), i == 0 ? 0ms : pause});
  return writes;
}

// Pieces of size bytes each (the last one shorter), a pause apart.
std::vector<Write> PiecesOf(const Bytes& b, std::size_t size, milliseconds pause) {
  std::vector<Write> writes;
  for (std::size_t at = 0; at < b.size(); at += size)
    writes.push_back({Slice(b, at, std::min(b.size(), at + size)), at == 0 ? 0ms : pause});
  return writes;
}

Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

class LinkPaceTest : public BrokerTest {
 protected:
  struct Case {
    const char* name;
    std::uint32_t id;
    std::size_t payload;
    // What the device writes for the answer.
    std::function<std::vector<Write>(const Bytes& answer)> writes;
    bool bad_crc = false;
    bool prompt = false;  // the answer arrives within kPrompt of its last byte
    int keep_alives = 0;  // in what the device writes: each gets its time reply
    int rounds = 3;
  };

  // The client asks, the device writes; true when the client got the answer whole and then nothing more.
  bool Round(TestSocket& client, TestSocket& device, const Case& c, bool control) {
    EXPECT_TRUE(client.Send(Frame(1, c.id, {'?'})));
    const auto question = device.ReceiveExactly(13);
    if (!question) return false;
    Bytes answer = Frame((*question)[0], c.id, Bytes(c.payload, 'a'));
    if (c.bad_crc) answer = WithBadCrc(answer);
    const std::vector<Write> writes = control ? std::vector<Write>{{answer}} : c.writes(answer);
    for (const auto& w : writes) {
      std::this_thread::sleep_for(w.pause);
      EXPECT_TRUE(device.Send(w.bytes));
    }
    const auto written = std::chrono::steady_clock::now();
    for (int k = 0; k < (control ? 0 : c.keep_alives); ++k) EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "no time reply";
    const bool whole = client.ReceiveExactly(answer.size(), kGiveUp + kWait) == answer;
    const auto took = std::chrono::steady_clock::now() - written;
    EXPECT_FALSE(c.prompt && whole && took > kPrompt) << "the answer came "
                                                      << std::chrono::duration_cast<milliseconds>(took).count() << " ms late";
    return whole && client.ReceiveFor(kQuiet).empty();
  }

  // The device registers with a 12-byte identification (serial 4242), or with an 8-byte one where serial
  // is empty; `then` runs while the device is still connected.
  void Run(const Case& c, bool check_hw = false, const std::function<void()>& then = {},
           std::optional<std::uint32_t> serial = 4242) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(check_hw ? "CheckHW=1" : "CheckHW=0");
    SCOPED_TRACE(serial ? "12-byte identification" : "8-byte identification");
    StartBroker({.check_hw = check_hw, .white_list = "4242\r\n"});
    TestSocket client = ConnectClient();
    TestSocket device = ConnectDevice(c.id, serial);
    EXPECT_TRUE(Round(client, device, c, true)) << "control";
    for (int round = 0; round < c.rounds; ++round) EXPECT_TRUE(Round(client, device, c, false)) << "round " << round;
    EXPECT_EQ(broker().CountDebug(" -"), 0) << "the device was refused";
    if (then) then();
  }
};

// However long a slow link takes from an answer's first byte to its last, the answer goes whole.
TEST_F(LinkPaceTest, AnAnswerThatASlowLinkBringsInPiecesGoesWhole) {
  const Case cases[] = {
      {"2048 bytes in 8 pieces 150 ms apart", 600201, 2036, [](const Bytes& a) { return Pieces(a, 8, 150ms); }},
      {"2048 bytes in 4 pieces 400 ms apart", 600202, 2036, [](const Bytes& a) { return Pieces(a, 4, 400ms); }},
      {"2048 bytes in 536-byte pieces 600 ms apart", 600208, 2036, [](const Bytes& a) { return PiecesOf(a, 536, 600ms); }},
      {"1012 bytes in 250-byte pieces 350 ms apart", 600209, 1000, [](const Bytes& a) { return PiecesOf(a, 250, 350ms); }},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(LinkPaceTest, AnAnswerAByteEvery5MsGoesWhole) {
  Run({"2048 bytes a byte every 5 ms", 600210, 2036, [](const Bytes& a) { return PiecesOf(a, 1, 5ms); }, false, false, 0, 1});
}

// A false start or stray bytes before or behind an answer cost it nothing.
TEST_F(LinkPaceTest, FalseStartsAndStrayBytesCostTheAnswerNothing) {
  const Case cases[] = {
      {"a stray byte and a class byte before it", 600203, 7,
       [](const Bytes& a) { return std::vector<Write>{{Concat({{0xE5, 0x41}, a})}}; }, false, true},
      {"a broken-off head, then the answer, a read ending where the head would", 600205, 1024,
       [](const Bytes& a) {
         const Bytes head = Slice(Frame(a[0], 600205, Bytes(300, 'h')), 0, 100);
         return std::vector<Write>{{Concat({head, Slice(a, 0, 212)})}, {Slice(a, 212, a.size()), 50ms}};
       }},
      // Its last bytes may begin the next answer of a broken-off one: it waits for the byte that tells, here
      // the give-up.
      {"a bad CRC in two writes", 600206, 300, [](const Bytes& a) { return Pieces(a, 2, 50ms); }, true, false},
  };
  for (const auto& c : cases) Run(c);
  const Case crlf{"CR LF behind it", 600207, 40,
                  [](const Bytes& a) { return std::vector<Write>{{Concat({a, {'\r', '\n'}})}}; }};
  Run(crlf, false, [&] {
    // The line feed may begin a frame: its run is told once the next read or the give-up decides it.
    EXPECT_TRUE(WaitForDebugCount("Dropped 600207 l=2", 3, kGiveUp + kWait)) << "one line a run of stray bytes";
    EXPECT_EQ(broker().CountDebug("Dropped 600207 l=1"), 0);
    EXPECT_EQ(broker().CountDebug("Part lost"), 0);
  });
}

// A broken-off head costs the answer nothing, also where the head is given up before the answer ends.
TEST_F(LinkPaceTest, ABrokenOffHeadGivenUpCostsTheAnswerNothing) {
  const Case cases[] = {
      {"a broken-off head, the give-up, then the answer with a pause inside", 600204, 1024,
       [](const Bytes& a) {
         const Bytes head = Slice(Frame(a[0], 600204, Bytes(300, 'h')), 0, 100);
         return std::vector<Write>{{head}, {Slice(a, 0, 400), kGiveUp + 300ms}, {Slice(a, 400, a.size()), 1200ms}};
       }},
      {"a broken-off head, then the answer in pieces within a give-up of each other, past one from the head", 600211,
       1024,
       [](const Bytes& a) {
         const Bytes head = Slice(Frame(a[0], 600211, Bytes(300, 'h')), 0, 100);
         const milliseconds pause = kGiveUp * 6 / 10;
         return std::vector<Write>{{head}, {Slice(a, 0, 400), pause}, {Slice(a, 400, a.size()), pause}};
       }},
  };
  for (const auto& c : cases) Run(c);
}

// A keep-alive with stray bytes behind it is answered; nothing behind it costs the answer or the device,
// with the white list off and on, whichever identification the device registered with.
TEST_F(LinkPaceTest, StrayBytesBehindAKeepAliveCostNothing) {
  constexpr std::uint32_t kTrueId = 0x45555254;  // "TRUE"
  const auto keep = [](std::uint32_t id) { return BuildDeviceIdPacket({0, id, 0, false}); };
  const Case cases[] = {
      {"a keep-alive, three stray bytes and the answer's first four", 600301, 40,
       [&](const Bytes& a) {
         return std::vector<Write>{{Concat({keep(600301), {0x0D, 0x0A, 0x0D}, Slice(a, 0, 4)})}, {Slice(a, 4, a.size()), 50ms}};
       },
       false, false, 1},
      {"device \"TRUE\": a keep-alive, CR LF and the answer", kTrueId, 7,
       [&](const Bytes& a) { return std::vector<Write>{{Concat({keep(kTrueId), {'\r', '\n'}, a})}}; }, false, false, 1},
  };
  for (const bool check_hw : {false, true})
    for (const auto serial : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{4242}})
      for (const auto& c : cases) Run(c, check_hw, {}, serial);
}

// With the white list on, four bytes behind an 8-byte keep-alive are no serial to refuse.
TEST_F(LinkPaceTest, AKeepAliveAndFourBytesAloneAreNoSerial) {
  StartBroker({.check_hw = true, .white_list = "4242\r\n"});
  constexpr std::uint32_t kId = 600401;
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(kId);
  for (const Bytes& tail : {Bytes{'O', 'K', '\r', '\n'}, Bytes{'\r', '\n', '\r', '\n'}}) {
    ASSERT_TRUE(device.Send(Concat({BuildDeviceIdPacket({0, kId, 0, false}), tail})));
    EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "no time reply";
  }
  EXPECT_TRUE(Exchange(client, device, kId, [&](std::uint8_t slot) { return Frame(slot, kId, Bytes(20, 'k')); }));
  EXPECT_EQ(broker().CountDebug(" -"), 0) << "the device was refused";
}

// An identification that TCP cut before its eighth byte still registers its device.
TEST_F(LinkPaceTest, AFirstIdentificationCutBeforeItsEighthByteRegisters) {
  for (const std::size_t cut : {1, 3, 5, 7}) {
    SCOPED_TRACE(cut);
    const std::uint32_t id = 600500 + static_cast<std::uint32_t>(cut);
    const Bytes packet = BuildDeviceIdPacket({0, id, 4242, true});
    const int connected = broker().CountDebug("c_GPRS");
    TestSocket device;
    ASSERT_TRUE(device.Connect(broker().device_port()));
    ASSERT_TRUE(WaitForDebugCount("c_GPRS", connected + 1));
    ASSERT_TRUE(device.Send(Slice(packet, 0, cut)));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(device.Send(Slice(packet, cut, packet.size())));
    EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "no time reply";
    EXPECT_TRUE(WaitForDebugCount("ID=" + std::to_string(id) + "/4242 +", 1));
  }
}

// An identification that TCP cut inside its serial is checked against the white list as if written whole,
// and its device keeps the serial: its later identifications leave nothing behind.
TEST_F(LinkPaceTest, AFirstIdentificationCutInItsSerialIsCheckedAndKept) {
  constexpr std::uint32_t kSerial = 999;
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "999 listed" : "999 not listed");
    StartBroker({.check_hw = true, .white_list = listed ? "4242\r\n999\r\n" : "4242\r\n"});
    TestSocket events = ConnectEventFeed();
    TestSocket client = ConnectClient();
    std::vector<TestSocket> devices;  // kept open: a closed one would announce its removal
    for (std::uint32_t round = 0; round <= 3; ++round) {
      SCOPED_TRACE(round == 0 ? "control, written whole" : "round " + std::to_string(round));
      const std::uint32_t id = 600800 + (listed ? 10 : 0) + round;
      const Bytes packet = BuildDeviceIdPacket({0, id, kSerial, true});
      const int connected = broker().CountDebug("c_GPRS");
      TestSocket& device = devices.emplace_back();
      ASSERT_TRUE(device.Connect(broker().device_port()));
      ASSERT_TRUE(WaitForDebugCount("c_GPRS", connected + 1));
      if (round == 0) {
        ASSERT_TRUE(device.Send(packet));
      } else {
        ASSERT_TRUE(device.Send(Slice(packet, 0, 8)));
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(device.Send(Slice(packet, 8, packet.size())));
      }
      if (!listed) {
        EXPECT_EQ(device.ReceiveExactly(kTimeReplySize), BuildRefusal());
        EXPECT_TRUE(device.ExpectClosed());
        EXPECT_TRUE(device.Dropped().empty());
        continue;
      }
      const auto reply = device.ReceiveExactly(kTimeReplySize);
      EXPECT_TRUE(reply && ParseTimeReply(reply->data(), reply->size())) << "no time reply";
      EXPECT_EQ(events.ReceiveExactly(kDeviceEventSize), BuildDeviceEvent({DeviceEventCode::Registered, id, kSerial}));
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(device.Send(packet));
        const auto again = device.ReceiveExactly(kTimeReplySize);
        EXPECT_TRUE(again && ParseTimeReply(again->data(), again->size())) << "no time reply to keep-alive " << k;
      }
      EXPECT_TRUE(Exchange(client, device, id, [&](std::uint8_t slot) { return Frame(slot, id, Bytes(20, 'k')); }));
      EXPECT_EQ(broker().CountDebug("Dropped " + std::to_string(id) + " l=4"), 0);
    }
    EXPECT_TRUE(events.ReceiveFor(kQuiet).empty())
        << (listed ? "a keep-alive announced itself" : "a refused device was announced");
  }
}

}  // namespace
}  // namespace tarv::testing
