// Packets that a device writes whole, on the real Dorvel: keep-alives of either length, answers whose payload
// holds the device's own packets, answers with a bad CRC, a device whose DeviceId reads "Qor", CR LF after an
// identification, a keep-alive between two pieces of an answer. Each case runs beside a control.
#include "broker/tests/blackbox/broker_fixture.h"

#include "protocol/crc16.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

// Builds a keep-alive of this device: 8 bytes without a serial and 12 with one, the two lengths
// the test names below use.
Bytes KeepAlive(std::uint32_t id, std::optional<std::uint32_t> serial = std::nullopt) {
  return BuildDeviceIdPacket({0, id, serial.value_or(0), serial.has_value()});
}

// Changes bits of the last byte only, so the frame keeps its length and header and the cases take
// it as an answer whose CRC fails.
Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0x5A;
  return frame;
}

const Bytes kCrLf = {'\r', '\n'};

class WrittenWholeTest : public BrokerTest {
 protected:
  // Keep-alives, each alone in its write, after before (in a write of its own): how many got a time reply.
  int KeepAlivesAnswered(TestSocket& device, const Bytes& before, const Bytes& keep, int count = 4) {
    // -1 marks a before write that failed or got no time reply, so it can't be mistaken for
    // keep-alives that went unanswered.
    if (!before.empty() && !(device.Send(before) && device.ReceiveExactly(kTimeReplySize))) return -1;
    int answered = 0;
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(device.Send(keep));
      // Each keep-alive waits up to 1500 ms for its time reply. A missing reply counts zero and
      // the loop goes on, so the result is how many of count were answered.
      answered += device.ReceiveExactly(kTimeReplySize, 1500ms).has_value();
    }
    return answered;
  }
  // Answers made by answer, each after the client's question: how many reached the client whole.
  int AnswersDelivered(TestSocket& client, TestSocket& device, std::uint32_t id,
                       const std::function<Bytes(std::uint8_t)>& answer, const Bytes& after = {}, int count = 3) {
    int delivered = 0;
    // Each Exchange that reports success counts one; after is handed to every Exchange along with
    // the answer.
    for (int i = 0; i < count; ++i) delivered += Exchange(client, device, id, answer, {}, after);
    return delivered;
  }
};

TEST_F(WrittenWholeTest, EightByteKeepAlivesOfADeviceThatIdentifiedWithTwelve) {
  constexpr std::uint32_t kId = 700101;
  struct Case {
    const char* name;
    Bytes before;  // written once, before the keep-alives
    Bytes keep;
  };
  // Each case opens its own connection, identified with serial 4242 and so by a 12-byte packet, so
  // bytes left over from one case can't reach the next. The control must also get all 4 replies.
  const Case cases[] = {
      {"control: 12-byte keep-alives", {}, KeepAlive(kId, 4242)},
      {"8-byte keep-alives", {}, KeepAlive(kId)},
      {"8-byte keep-alives after one with four stray bytes", Concat({KeepAlive(kId), {'O', 'K', '\r', '\n'}}), KeepAlive(kId)},
  };
  for (const auto& c : cases) {
    TestSocket device = ConnectDevice(kId, 4242);
    EXPECT_EQ(KeepAlivesAnswered(device, c.before, c.keep), 4) << c.name;
  }
}

TEST_F(WrittenWholeTest, AnAnswerWhosePayloadHoldsTheDevicesOwnPackets) {
  // Serial 4242 is white-listed and hardware is checked, so the device below, which identifies
  // with 4242, must stay accepted through every case.
  StartBroker({.check_hw = true, .white_list = "4242\r\n"});
  // idle never asks anything, so any byte it receives is an answer sent to the wrong client.
  TestSocket asker = ConnectClient(), idle = ConnectClient();
  constexpr std::uint32_t kId = 700102;
  TestSocket device = ConnectDevice(kId, 4242);
  // inner is a whole frame of this device, and header is the byte 'A' followed by the device ID.
  // Both are laid inside payloads below, so an answer holds something that looks like a start of
  // its own.
  const Bytes inner = Frame(2, kId, Bytes(10, 'i'));
  Bytes header = {'A'};
  header.resize(5);
  PutU32(header.data() + 1, kId);
  struct Case {
    const char* name;
    Bytes payload;
    bool bad_crc = false;
  };
  const Case cases[] = {
      {"control", Bytes(40, 'a')},
      {"a whole frame of the device", Concat({Bytes(5, 'x'), inner, Bytes(5, 'y')})},
      {"\"Qor\", a state byte and the device's ID", Concat({Bytes(3, ' '), KeepAlive(kId, 777), Bytes(9, ' ')})},
      {"control with a bad CRC", Bytes(40, 'a'), true},
      {"a bad CRC and \"A\" with the device's ID", Concat({Bytes(4, 0), header, Bytes(20, 0)}), true},
  };
  for (const auto& c : cases) {
    const auto answer = [&](std::uint8_t slot) {
      const Bytes f = Frame(slot, kId, c.payload);
      // The frame is rebuilt for the slot that Exchange passes, so each question's answer carries
      // its own slot.
      return c.bad_crc ? WithBadCrc(f) : f;
    };
    EXPECT_EQ(AnswersDelivered(asker, device, kId, answer), 3) << c.name;
  }
  EXPECT_TRUE(idle.ReceiveFor(kQuiet).empty());
  EXPECT_EQ(broker().CountDebug(" -"), 0) << "a white-listed device was refused";
  // A final keep-alive with its time reply shows the session lived through all five cases.
  EXPECT_TRUE(device.Send(KeepAlive(kId, 4242)));
  EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "the device was cut off";
}

TEST_F(WrittenWholeTest, BadCrcAnswersEachFollowedByCrLf) {
  TestSocket client = ConnectClient();
  constexpr std::uint32_t kId = 700103;
  TestSocket device = ConnectDevice(kId);
  const auto good = [&](std::uint8_t slot) { return Frame(slot, kId, Bytes(30, 'g')); };
  const auto bad = [&](std::uint8_t slot) { return WithBadCrc(Frame(slot, kId, Bytes(30, 'b'))); };
  // Both runs write CR LF after every answer. The bad-CRC answers must reach the client as often
  // as the good ones do.
  EXPECT_EQ(AnswersDelivered(client, device, kId, good, kCrLf, 5), 5) << "control";
  EXPECT_EQ(AnswersDelivered(client, device, kId, bad, kCrLf, 5), 5);
}

// The DeviceId's bytes are "Qor" and a zero: after a stub of a broken-off answer, an answer's header holds an
// identification of another device.
TEST_F(WrittenWholeTest, ADeviceWhoseIdReadsQor) {
  TestSocket client = ConnectClient();
  for (const std::uint32_t id : {7499601u, 0x41726F51u}) {
    for (const bool stub : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (stub ? " after a stub" : " control"));
      TestSocket device = ConnectDevice(id);
      const auto answer = [&](std::uint8_t slot) { return Frame(slot, id, Bytes(30, 'q')); };
      // The stub is the first 2 bytes of an answer for slot 1. Waiting for the broker's next
      // "First part" line makes sure the stub is held before the whole answers follow.
      if (stub) {
        const int parts = broker().CountDebug("First part");
        ASSERT_TRUE(device.Send(Slice(answer(1), 0, 2)));
        ASSERT_TRUE(WaitForDebugCount("First part", parts + 1));
      }
      EXPECT_EQ(AnswersDelivered(client, device, id, answer, {}, 5), 5);
      // A keep-alive answered after the exchanges shows the session still belongs to this device.
      EXPECT_TRUE(device.Send(KeepAlive(id)));
      EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize));
    }
  }
  // No debug line may name the ID quoted here, after any of the four runs.
  EXPECT_EQ(broker().CountDebug("ID=33554439"), 0) << "the session took another device's ID";
}

TEST_F(WrittenWholeTest, AnIdentificationFollowedByCrLf) {
  constexpr std::uint32_t kId = 700105;
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "control");
    const Bytes after = crlf ? kCrLf : Bytes{};
    // A raw connection instead of ConnectDevice, so the first packet the broker sees is this
    // identification with its CR LF.
    TestSocket device;
    ASSERT_TRUE(device.Connect(broker().device_port()));
    ASSERT_TRUE(device.Send(Concat({KeepAlive(kId), after})));
    EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "the first identification";
    ASSERT_TRUE(device.Send(Concat({KeepAlive(kId), after})));
    EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "a keep-alive";
    TestSocket client = ConnectClient();
    // An exchange with a fresh client shows that the trailing CR LF left the session in step.
    EXPECT_TRUE(Exchange(client, device, kId, [&](std::uint8_t slot) { return Frame(slot, kId, Bytes(8, 'c')); }));
  }
}

TEST_F(WrittenWholeTest, AKeepAliveBetweenTwoPiecesOfAnAnswer) {
  TestSocket client = ConnectClient();
  for (const bool serial : {false, true}) {
    // Each serial case gets its own ID, so the two device sessions stay apart.
    const std::uint32_t id = serial ? 700107 : 700106;
    TestSocket device = ConnectDevice(id, serial ? std::optional<std::uint32_t>(4242) : std::nullopt);
    const Bytes keep = KeepAlive(id, serial ? std::optional<std::uint32_t>(4242) : std::nullopt);
    for (const bool between : {false, true}) {
      SCOPED_TRACE(std::string(serial ? "12" : "8") + (between ? "-byte keep-alive between the pieces" : "-byte control"));
      EXPECT_TRUE(client.Send(Frame(1, id, {'?'})));
      // The question is the client's frame with a 1-byte payload, so it is 1 + 12 = 13 bytes. Its
      // first byte is the slot that the answer must carry.
      const auto question = device.ReceiveExactly(13);
      ASSERT_TRUE(question);
      // A 1500-byte payload makes a 1512-byte answer, written as 700 bytes and then 812.
      const Bytes answer = Frame((*question)[0], id, Bytes(1500, 'L'));
      const int parts = broker().CountDebug("First part");
      ASSERT_TRUE(device.Send(Slice(answer, 0, 700)));
      // Waiting for the "First part" debug line makes the broker hold the first piece before the
      // keep-alive is written, so the keep-alive truly falls between the pieces.
      ASSERT_TRUE(WaitForDebugCount("First part", parts + 1));
      // The keep-alive is answered at once, while the answer waits for its rest.
      if (between) {
        ASSERT_TRUE(device.Send(keep));
        EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize)) << "the keep-alive";
      }
      ASSERT_TRUE(device.Send(Slice(answer, 700, answer.size())));
      // The client must get the answer whole and byte for byte, with or without the keep-alive.
      EXPECT_EQ(client.ReceiveExactly(answer.size()), answer);
    }
  }
}

}  // namespace
}  // namespace tarv::testing
