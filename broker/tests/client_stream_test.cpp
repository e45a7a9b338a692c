/*
 * Tests ClientStream, which cuts the bytes read from a client into whole messages, broker commands
 * and transit frames, and hands each one to a ClientMessageSink. A message cut across reads is
 * held, as HasPending shows, until a later Feed completes it or Expire hands on what is held as it
 * stands. Bytes that begin no message are handed on at once as one message of their own. A frame
 * that declares more than a read holds is reported through Oversized and handed on cut.
 */
#include "broker/client_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace {

using tarv::broker::ClientMessageSink;
using tarv::broker::ClientStream;
using Bytes = std::vector<std::uint8_t>;
namespace protocol = tarv::protocol;

// Records every message and every declared oversize, in the order the stream reports them.
struct Recorder : ClientMessageSink {
  std::vector<Bytes> messages;
  std::vector<std::size_t> oversized;
  void Message(const std::uint8_t* d, std::size_t n) override { messages.emplace_back(d, d + n); }
  void Oversized(std::size_t declared) override { oversized.push_back(declared); }
};

// A transit frame of device 42 whose payload bytes are 0xA5; the frame is 12 bytes longer than its
// payload.
Bytes Frame(std::size_t payload) {
  protocol::TransitFrame f;
  f.device_id = 42;
  f.payload.assign(payload, 0xA5);
  return protocol::BuildTransitFrame(f);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ClientStream, SplitsJoinedMessages) {
  const Bytes cmd = protocol::BuildBrokerCommand(protocol::BrokerCommandCode::GetStats);
  // Frame(2036) is 2048 bytes and is still taken whole, next to the empty frame of 12 bytes.
  const Bytes a = Frame(0), b = Frame(2036);
  ClientStream s;
  Recorder r;
  const Bytes all = Join({cmd, a, b, cmd});
  s.Feed(all.data(), all.size(), r);
  EXPECT_EQ(r.messages, (std::vector<Bytes>{cmd, a, b, cmd}));
  EXPECT_FALSE(s.HasPending());
}

TEST(ClientStream, CompletesMessagesFromLaterReads) {
  const Bytes cmd = protocol::BuildBrokerCommand(protocol::BrokerCommandCode::ListDevices);
  const Bytes f = Frame(100);
  const Bytes all = Join({f, cmd});
  // Every split point, including inside the header and inside the magic.
  for (std::size_t cut = 1; cut < all.size(); ++cut) {
    // A fresh stream and recorder for each cut, so nothing carries over from one cut to the next.
    ClientStream s;
    Recorder r;
    s.Feed(all.data(), cut, r);
    s.Feed(all.data() + cut, all.size() - cut, r);
    EXPECT_EQ(r.messages, (std::vector<Bytes>{f, cmd})) << "cut at " << cut;
    EXPECT_FALSE(s.HasPending());
  }
}

TEST(ClientStream, InvalidAndIncompleteMessages) {
  struct Case {
    const char* name;
    Bytes read;
    std::vector<Bytes> at_once;  // handed on by Feed
    bool pending;
  };
  Bytes big = Frame(10);
  big[6] = 0xF6;  // declares 2038 payload bytes: more than a read holds
  big[7] = 0x07;
  const Bytes f20 = Frame(20);
  // Garbage is not held: the 9 bytes go on at once as one message. A frame's first 15 bytes, a
  // lone byte or "Qo" are held, since more bytes could still complete them.
  const Case cases[] = {
      {"garbage is one message", Bytes(9, 0x20), {Bytes(9, 0x20)}, false},
      {"short frame waits", Bytes(f20.begin(), f20.begin() + 15), {}, true},
      {"lone byte waits", Bytes{0x01}, {}, true},
      {"Qo waits", Bytes{'Q', 'o'}, {}, true},
      {"oversized frame is handed on cut", big, {big}, false},
  };
  for (const auto& c : cases) {
    ClientStream s;
    Recorder r;
    s.Feed(c.read.data(), c.read.size(), r);
    EXPECT_EQ(r.messages, c.at_once) << c.name;
    EXPECT_EQ(s.HasPending(), c.pending) << c.name;
  }
}

TEST(ClientStream, ExpireHandsOnTheIncompleteMessage) {
  const Bytes f3 = Frame(3);
  // 14 of Frame(3)'s 15 bytes, one short of whole.
  const Bytes head(f3.begin(), f3.begin() + 14);
  ClientStream s;
  Recorder r;
  s.Feed(head.data(), head.size(), r);
  ASSERT_TRUE(r.messages.empty());
  s.Expire(r);
  EXPECT_EQ(r.messages, std::vector<Bytes>{head});
  EXPECT_FALSE(s.HasPending());
}

TEST(ClientStream, OversizedFrameIsReported) {
  Bytes big = Frame(10);
  big[6] = 0xF6;
  big[7] = 0x07;
  ClientStream s;
  Recorder r;
  s.Feed(big.data(), big.size(), r);
  // The reported size is the declared payload plus the frame's 12 other bytes: 0x07F6 is 2038, and
  // 2038 + 12 gives 2050.
  EXPECT_EQ(r.oversized, std::vector<std::size_t>{2038 + 12});
}

}  // namespace
