/*
 * Feeds a ReplyStream the broker's bytes and checks how it splits them into typed messages. Sent
 * tells the stream, in order, which commands went out, and the stream uses that to expect replies
 * such as a command's copy. Feed returns the messages completed so far and holds the rest, and
 * Settle hands over a message still waiting for more bytes. A conversation must give identical
 * messages whether fed whole, cut at any byte, or byte by byte.
 */
#include "monitor/core/reply_stream.h"

#include <gtest/gtest.h>

#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using protocol::BrokerCommandCode;
using protocol::Bytes;
using Kind = StreamMessage::Kind;

// Ids count up from 1000, with the index as the second field, so every entry differs.
std::vector<protocol::DeviceListEntry> Devices(std::size_t n) {
  std::vector<protocol::DeviceListEntry> d;
  for (std::size_t i = 0; i < n; ++i) d.push_back({static_cast<std::uint32_t>(1000 + i), static_cast<std::uint32_t>(i)});
  return d;
}

// Sets only the slot, class, id and payload, leaving the other frame fields at their defaults.
Bytes Frame(char cls, std::uint8_t slot, std::uint32_t id, const std::string& text) {
  protocol::TransitFrame f;
  f.slot = slot;
  f.frame_class = cls == 'A' ? protocol::FrameClass::A : protocol::FrameClass::B;
  f.device_id = id;
  f.payload.assign(text.begin(), text.end());
  return protocol::BuildTransitFrame(f);
}

// One conversation: the commands sent, then what the broker sent back, message by message.
struct Conversation {
  std::vector<std::pair<BrokerCommandCode, std::uint32_t>> sent;
  std::vector<Bytes> messages;
  Bytes Joined() const {
    Bytes all;
    for (const Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return all;
  }
};

// 300 devices need three list parts. The ExStat for 1001 is answered with its copy, while the one
// for 999 gets none. The 127-device list is one full part, and the ping that follows it settles
// that list.
Conversation Typical() {
  Conversation c;
  c.sent = {{BrokerCommandCode::ListDevices, 0},
            {BrokerCommandCode::ExStat, 1001},
            {BrokerCommandCode::GetStats, 0},
            {BrokerCommandCode::ExStat, 999},  // no such device: no copy comes back
            {BrokerCommandCode::ListDevices, 0},
            {BrokerCommandCode::GetCounters, 0}};
  for (Bytes& part : protocol::BuildDeviceListParts(Devices(300))) c.messages.push_back(part);
  c.messages.push_back({'p'});
  c.messages.push_back(Frame('B', 5, 1001, "\x02stats [1 ] [2] 5 0101"));
  c.messages.push_back(protocol::BuildBrokerCommand(BrokerCommandCode::ExStat, 1001));
  c.messages.push_back(Frame('A', 5, 1001, "console"));
  c.messages.push_back(protocol::BuildStatsReply({}));
  c.messages.push_back(protocol::BuildDeviceListParts(Devices(127))[0]);
  c.messages.push_back({'p'});
  c.messages.push_back(protocol::BuildCountersReply({}));
  return c;
}

// Cuts are increasing byte offsets into the joined stream. Whatever follows the last cut is fed at
// the end, and the stream must then hold no byte.
std::vector<StreamMessage> Replay(const Conversation& c, const std::vector<std::size_t>& cuts) {
  ReplyStream stream;
  for (const auto& [code, parameter] : c.sent) stream.Sent(code, parameter);
  const Bytes all = c.Joined();
  std::vector<StreamMessage> out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    auto got = stream.Feed(all.data() + from, cut - from);
    out.insert(out.end(), got.begin(), got.end());
    from = cut;
  }
  auto got = stream.Feed(all.data() + from, all.size() - from);
  out.insert(out.end(), got.begin(), got.end());
  EXPECT_EQ(stream.held(), 0u);
  return out;
}

// Messages must match the conversation byte for byte and by kind: three list parts, a ping, a
// frame, the copy, the console frame, the stats reply, the single list part, a ping and the
// counters reply.
void ExpectWhole(const Conversation& c, const std::vector<StreamMessage>& out, const std::string& how) {
  ASSERT_EQ(out.size(), c.messages.size()) << how;
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].bytes, c.messages[i]) << how << " message " << i;
  const Kind kinds[] = {Kind::ListPart, Kind::ListPart, Kind::ListPart, Kind::Ping, Kind::Frame, Kind::Echo,
                        Kind::Frame, Kind::StatsReply, Kind::ListPart, Kind::Ping, Kind::CountersReply};
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].kind, kinds[i]) << how << " message " << i;
}

TEST(ReplyStream, JoinedOrCutAtEveryByteGivesTheSameMessages) {
  const Conversation c = Typical();
  ExpectWhole(c, Replay(c, {}), "joined");
  const std::size_t total = c.Joined().size();
  for (std::size_t cut = 1; cut < total; ++cut) ExpectWhole(c, Replay(c, {cut}), "cut at " + std::to_string(cut));
  std::vector<std::size_t> every;
  for (std::size_t b = 1; b < total; ++b) every.push_back(b);
  ExpectWhole(c, Replay(c, every), "byte by byte");
}

// A part of 127 entries, 1020 bytes, may be followed by another part. Feed therefore returns
// nothing and the stream stays unsettled until Settle gives out the list as it stands.
TEST(ReplyStream, AWholeListOf127WaitsForMoreOrIsSettled) {
  ReplyStream stream;
  stream.Sent(BrokerCommandCode::ListDevices, 0);
  const Bytes list = protocol::BuildDeviceListParts(Devices(127))[0];
  ASSERT_EQ(list.size(), 1020u);
  EXPECT_TRUE(stream.Feed(list.data(), list.size()).empty());
  EXPECT_TRUE(stream.Unsettled());
  const auto settled = stream.Settle();
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].bytes, list);
}

// Bytes that start no known message come out as one Dropped message of 3 bytes, and the frame
// after them is still found.
TEST(ReplyStream, StrayBytesAreDroppedAndTheStreamGoesOn) {
  ReplyStream stream;
  const Bytes frame = Frame('B', 3, 77, "\x02x [1 ] [2] 5 0101");
  Bytes data = {0x00, 0x13, 0x99};
  data.insert(data.end(), frame.begin(), frame.end());
  const auto out = stream.Feed(data.data(), data.size());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Kind::Dropped);
  EXPECT_EQ(out[0].bytes.size(), 3u);
  EXPECT_EQ(out[1].bytes, frame);
}

// A frame whose slot byte is 'p', value 112, is read whole as a frame, while the bare 'p' bytes
// before and after it are pings.
TEST(ReplyStream, AFrameOfSlot112IsNoPing) {
  ReplyStream stream;
  const Bytes frame = Frame('B', 'p', 77, "\x02text");
  Bytes data = {'p'};
  data.insert(data.end(), frame.begin(), frame.end());
  data.push_back('p');
  const auto out = stream.Feed(data.data(), data.size());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, Kind::Ping);
  EXPECT_EQ(out[1].bytes, frame);
  EXPECT_EQ(out[2].kind, Kind::Ping);
}

}  // namespace
}  // namespace tarv::quelm
