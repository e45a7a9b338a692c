/*
 * Checks DeviceModel through Feed: recognising broker messages even when they arrive in pieces,
 * the answer each reply mode gives, console ports answering from a store kept per device, and
 * serial ports going to a configured peer. It also checks the SplitMessage and ParseHex helpers.
 * Model builds the common device: DeviceId 7, serial 99, a one-byte fixed payload and a statistics
 * text.
 */
#include "emulator/device/device_model.h"

#include <gtest/gtest.h>

#include "protocol/broker_command.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {
namespace {

using namespace tarv::protocol;

DeviceModel Model(ReplyMode reply = ReplyMode::Echo) {
  DeviceConfig c;
  c.device_id = 7;
  c.factory_serial = 99;
  c.reply = reply;
  c.fixed_payload = {0xAB};
  // The last character of this text is expected back as the single byte 0xF0 in the statistics
  // test.
  c.stats_text = "GSM [1 2 3 ] [4] 5р";
  return DeviceModel(c);
}

TEST(DeviceModel, IdPacketForms) {
  // A configured serial gives the long identification; without one, the short form carries
  // id_state 5.
  EXPECT_EQ(Model().IdPacket(), BuildDeviceIdPacket({0, 7, 99, true}));
  DeviceConfig c;
  c.device_id = 8;
  c.id_state = 5;
  EXPECT_EQ(DeviceModel(c).IdPacket(), BuildDeviceIdPacket({5, 8, 0, false}));
}

TEST(DeviceModel, MessagesSplitAndJoinedInTheStream) {
  DeviceModel m = Model();
  const Bytes time = BuildTimeReply({2026, 12, 15, 19, 40, 0});
  const Bytes frame = BuildTransitFrame({5, FrameClass::A, 7, 3, 2, {'a', 'b', 'c', 'd'}});
  Bytes stream = time;
  stream.insert(stream.end(), frame.begin(), frame.end());
  stream.insert(stream.end(), kDevicePing.begin(), kDevicePing.end());
  std::vector<Received> all;
  // Five-byte pieces cut across message boundaries, so the model must carry partial messages
  // between Feed calls and still report all three in order.
  for (std::size_t i = 0; i < stream.size(); i += 5) {
    auto part = m.Feed(stream.data() + i, std::min<std::size_t>(5, stream.size() - i));
    all.insert(all.end(), part.begin(), part.end());
  }
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].line, "time 15.12.2026 19:40:00");
  // A time reply gets no answer, the frame is echoed unchanged, and the ping is answered with
  // "TRUE".
  EXPECT_TRUE(all[0].answer.empty());
  EXPECT_EQ(all[1].line, "frame slot=5 class=A port=3 len=4");
  EXPECT_EQ(all[1].answer, frame);
  EXPECT_EQ(all[2].line, "ping");
  EXPECT_EQ(all[2].answer, (Bytes{'T', 'R', 'U', 'E'}));
}

TEST(DeviceModel, RefusalAndUnknownBytes) {
  DeviceModel m = Model();
  const Bytes refusal = BuildRefusal();
  auto r = m.Feed(refusal.data(), refusal.size());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].kind, Received::Kind::Refusal);
  const Bytes junk = {'x', 'y', 'z'};
  r = m.Feed(junk.data(), junk.size());
  ASSERT_EQ(r.size(), 1u);
  // Bytes that form no message are reported with their length.
  EXPECT_EQ(r[0].line, "unknown len=3");
}

TEST(DeviceModel, ReplyModes) {
  const Bytes request = BuildTransitFrame({9, FrameClass::A, 7, 0, 2, {1, 2, 3}});
  DeviceModel fixed = Model(ReplyMode::Fixed);
  // Fixed mode answers with the configured payload under the request's slot, class, DeviceId, port
  // and baud index.
  EXPECT_EQ(fixed.Feed(request.data(), request.size()).at(0).answer,
            BuildTransitFrame({9, FrameClass::A, 7, 0, 2, {0xAB}}));
  DeviceModel none = Model(ReplyMode::None);
  EXPECT_TRUE(none.Feed(request.data(), request.size()).at(0).answer.empty());
}

TEST(DeviceModel, SeveralAnswersOfAChosenSize) {
  const Bytes request = BuildTransitFrame({9, FrameClass::A, 7, 0, 2, {1, 2, 3}});
  Bytes sized(2047);
  // Fills all 2047 bytes with the repeating pattern 1, 2, 3.
  for (std::size_t i = 0; i < sized.size(); ++i) sized[i] = static_cast<std::uint8_t>(i % 3 + 1);
  const Bytes one = BuildTransitFrame({9, FrameClass::A, 7, 0, 2, sized});
  DeviceConfig c;
  c.device_id = 7;
  c.answer_count = 3;
  c.answer_size = 2047;
  DeviceModel joined(c);
  const auto together = joined.Feed(request.data(), request.size()).at(0);
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), one.begin(), one.end());
  // When joined, the three frames come in one answer; when apart, the first is the answer and the
  // other two wait in further.
  EXPECT_EQ(together.answer, three);
  EXPECT_TRUE(together.further.empty());
  c.answers_apart = true;
  DeviceModel apart(c);
  const auto separate = apart.Feed(request.data(), request.size()).at(0);
  EXPECT_EQ(separate.answer, one);
  EXPECT_EQ(separate.further, (std::vector<Bytes>{one, one}));
}

TEST(DeviceModel, ConsoleReplyAnswersTheConsolePortFromItsOwnStore) {
  const auto ask = [](DeviceModel& m, std::uint8_t port, const std::string& text) {
    const Bytes request = BuildTransitFrame({6, FrameClass::A, 7, port, 2, Bytes(text.begin(), text.end())});
    return m.Feed(request.data(), request.size()).at(0).answer;
  };
  // Ports 0xF3, 0x03, 0x13 and 0x23 share the low bits 3 and reach the console, while 0x31 does
  // not. Writing COMMENTS with text stores the text and answers with it followed by CR LF.
  DeviceModel a = Model(ReplyMode::Console);
  DeviceModel b = Model(ReplyMode::Console);
  // Byte 8 keeps the sequence in its high four bits; bytes 0, 2-5, 8 and 9 come back unchanged.
  EXPECT_EQ(ask(a, 0xF3, "COMMENTS left"), BuildTransitFrame({6, FrameClass::A, 7, 0xF3, 2, {'l', 'e', 'f', 't', '\r', '\n'}}));
  const Bytes read = ask(a, 0x03, "COMMENTS");
  // Offset 10 skips the header and the last two bytes drop the CRC, leaving the payload text.
  EXPECT_EQ(std::string(read.begin() + 10, read.end() - 2), "left\r\n");
  const Bytes other = ask(b, 0x13, "COMMENTS");
  EXPECT_EQ(std::string(other.begin() + 10, other.end() - 2), "none\r\n");  // one store per device
  const Bytes unknown = ask(b, 0x23, "NOSUCHKEYWORD");
  EXPECT_EQ(std::string(unknown.begin() + 10, unknown.end() - 2), "ERROR\r\n");
  // Another port keeps the echo, also when its high bits are set.
  EXPECT_EQ(ask(a, 0x31, "COMMENTS"), BuildTransitFrame({6, FrameClass::A, 7, 0x31, 2, {'C', 'O', 'M', 'M', 'E', 'N', 'T', 'S'}}));
}

TEST(DeviceModel, StatisticsAnswerInWindows1251) {
  DeviceModel m = Model(ReplyMode::None);
  const Bytes request = BuildExStatRequest(4, 7);
  const Bytes answer = m.Feed(request.data(), request.size()).at(0).answer;
  // The answer is a client frame with a valid CRC, slot 4 from the request, and the stats answer
  // code first in its payload.
  ASSERT_TRUE(IsClientFrame(answer.data(), answer.size()));
  EXPECT_TRUE(HasValidCrc(answer.data(), answer.size()));
  EXPECT_EQ(answer[0], 4);
  EXPECT_EQ(answer[1], 0x42);
  EXPECT_EQ(answer[10], kStatsAnswerCode);
  EXPECT_EQ(std::string(answer.begin() + 11, answer.end() - 2), "GSM [1 2 3 ] [4] 5\xF0");
}

TEST(DeviceModel, SerialPortsGoToThePeerAndItsAnswerKeepsTheHeader) {
  struct Call {
    TARVPort port;
    std::uint8_t baud;
    Bytes payload;
  };
  std::vector<Call> calls;
  Bytes peer_answer;
  DeviceConfig c;
  c.device_id = 7;
  c.reply = ReplyMode::Console;
  // The peer takes every port but RS232, where nullopt hands the request back to the reply mode;
  // each call it takes is recorded.
  c.peer = [&](TARVPort port, std::uint8_t baud, const Bytes& payload) -> std::optional<Bytes> {
    if (port == TARVPort::RS232) return std::nullopt;  // no peer there: the reply mode answers
    calls.push_back({port, baud, payload});
    return peer_answer;
  };
  DeviceModel m(c);
  const auto answer = [&](std::uint8_t port, Bytes payload) {
    const Bytes f = BuildTransitFrame({9, FrameClass::A, 7, port, 5, std::move(payload)});
    auto r = m.Feed(f.data(), f.size());
    return r.size() == 1 ? r[0].answer : Bytes{};
  };

  peer_answer = {0x01, 0x03, 0x02};
  // Port 0 goes to the peer with the request's baud index 5, and the peer's bytes come back framed
  // under the request's header.
  EXPECT_EQ(answer(0, {0x01, 0x03}), BuildTransitFrame({9, FrameClass::A, 7, 0, 5, {0x01, 0x03, 0x02}}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].baud, 5);
  EXPECT_EQ(calls[0].payload, (Bytes{0x01, 0x03}));
  // A silent peer: an empty answer, which ends the broker's wait.
  peer_answer.clear();
  EXPECT_EQ(answer(0, {0x05}), BuildTransitFrame({9, FrameClass::A, 7, 0, 5, {}}));
  // An answer longer than one frame: frames of 2047 bytes and the rest, joined in one write.
  peer_answer.assign(3000, 0x5A);
  Bytes two = BuildTransitFrame({9, FrameClass::A, 7, 0, 5, Bytes(2047, 0x5A)});
  const Bytes rest = BuildTransitFrame({9, FrameClass::A, 7, 0, 5, Bytes(953, 0x5A)});
  two.insert(two.end(), rest.begin(), rest.end());
  // The 3000 bytes come back as two frames of 2047 and 953 bytes.
  EXPECT_EQ(answer(0, {0x06}), two);
  // RS232 without a peer echoes; the console keeps its own answer.
  EXPECT_EQ(answer(1, {'h', 'i'}), BuildTransitFrame({9, FrameClass::A, 7, 1, 5, {'h', 'i'}}));
  const Bytes ver = answer(3, {'V', 'E', 'R'});
  EXPECT_EQ(std::string(ver.begin() + kFrameHeader, ver.end() - 2), "TARV-5 GSM V3.07\r\n");
  // Only the three port-0 exchanges were recorded: the RS232 call returns before recording, and
  // the VER answer added no call.
  EXPECT_EQ(calls.size(), 3u);
}

TEST(SplitMessage, PiecesCoverTheMessageAndTheFirstHoldsAFrameStart) {
  struct Case {
    std::size_t size, n;
    std::vector<std::size_t> sizes;
  };
  // The first piece takes at least 12 bytes, so 17 in 3 gives 12, 2 and 3, and 12 stays whole. 13
  // in 5 gives only 12 and 1, and 100 in 4 splits evenly.
  const Case cases[] = {{17, 3, {12, 2, 3}}, {100, 4, {25, 25, 25, 25}}, {12, 3, {12}}, {13, 5, {12, 1}},
                        {30, 1, {30}}};
  for (const auto& c : cases) {
    Bytes message(c.size);
    for (std::size_t i = 0; i < c.size; ++i) message[i] = static_cast<std::uint8_t>(i);
    const auto pieces = SplitMessage(message, c.n);
    std::vector<std::size_t> sizes;
    Bytes joined;
    for (const auto& p : pieces) {
      sizes.push_back(p.size());
      joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.size << "/" << c.n;
    EXPECT_EQ(joined, message);
  }
}

TEST(ParseHex, Table) {
  // Hex digits may be upper or lower case. An odd length or a non-hex digit gives no value, and
  // the empty string gives empty bytes.
  EXPECT_EQ(ParseHex("0aFf10"), (Bytes{0x0A, 0xFF, 0x10}));
  EXPECT_EQ(ParseHex(""), Bytes{});
  EXPECT_FALSE(ParseHex("abc"));
  EXPECT_FALSE(ParseHex("zz"));
}

}  // namespace
}  // namespace tarv::emu
