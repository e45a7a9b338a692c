// Client side stream: several messages in one read, a frame over several reads, and what cannot be completed.
#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/broker_command.h"

#include <thread>

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

// Each test starts with one client and with devices 70 and 71 connected; ids 72 and 999 never
// connect.
class ClientStreamTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    client_ = ConnectClient();
    device_ = ConnectDevice(70);
    other_ = ConnectDevice(71);
  }
  // The connection still takes whole messages: a frame for no device gets its NotFoundFrame.
  void ExpectStillHandled() {
    const Bytes f = Frame(1, 999, {'o', 'k'});
    ASSERT_TRUE(client_.Send(f));
    // A frame for a device with no session comes back as a 12-byte NotFoundFrame.
    EXPECT_EQ(client_.ReceiveExactly(12), BuildNotFoundFrame(f.data()));
  }
  TestSocket client_, device_, other_;
};

TEST_F(ClientStreamTest, SeveralMessagesInOneWriteAreHandledOneByOne) {
  const Bytes to_70 = Frame(1, 70, Bytes(100, 'x'));
  const Bytes to_71 = Frame(1, 71, {});
  const Bytes command = BuildBrokerCommand(BrokerCommandCode::GetRegCounts);
  const Bytes unknown = Frame(1, 72, {'?'});
  ASSERT_TRUE(client_.Send(Concat({to_70, command, to_71, unknown})));
  EXPECT_EQ(device_.ReceiveExactly(to_70.size()), to_70);
  EXPECT_EQ(other_.ReceiveExactly(to_71.size()), to_71);
  // Replies come in request order: the RegCounts reply, then the NotFoundFrame for device 72. The
  // frames to connected devices add nothing here.
  const auto replies = client_.ReceiveExactly(kRegCountsReplySize + 12);
  ASSERT_TRUE(replies);
  EXPECT_TRUE(ParseRegCountsReply(replies->data(), kRegCountsReplySize));
  EXPECT_EQ(Slice(*replies, kRegCountsReplySize, replies->size()), BuildNotFoundFrame(unknown.data()));
}

TEST_F(ClientStreamTest, FrameOverSeveralWritesIsCompleted) {
  const Bytes f = Frame(1, 70, Bytes(1500, 'y'));
  // The 1512-byte frame is cut at 7, inside the header, and at 600, inside the payload. Each sleep
  // lets a piece arrive as its own read.
  for (const auto& [from, to] : {std::pair{0, 7}, std::pair{7, 600}, std::pair{600, 1512}}) {
    ASSERT_TRUE(client_.Send(Slice(f, from, to)));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(device_.ReceiveExactly(f.size()), f);
  // The tail of a frame and the next one in one write.
  const Bytes g = Frame(1, 71, Bytes(40, 'z'));
  const Bytes h = Frame(1, 72, {});
  ASSERT_TRUE(client_.Send(Slice(g, 0, 20)));
  std::this_thread::sleep_for(50ms);
  // One write finishes g and carries all of h, which must then be parsed as the next message.
  ASSERT_TRUE(client_.Send(Concat({Slice(g, 20, g.size()), h})));
  EXPECT_EQ(other_.ReceiveExactly(g.size()), g);
  EXPECT_EQ(client_.ReceiveExactly(12), BuildNotFoundFrame(h.data()));
}

struct Incomplete {
  const char* name;
  Bytes bytes;
  std::string line;
};

TEST_F(ClientStreamTest, IncompleteMessageIsDroppedAfterItsTimeLimit) {
  const Bytes f = Frame(1, 70, Bytes(20, 'q'));
  // The 20-byte prefix is logged under UnkP. with its length and leading bytes, and the 5-byte and
  // 9-byte prefixes both give the l<>8 line.
  const Incomplete cases[] = {
      {"first 20 bytes of a frame", Slice(f, 0, 20), "UnkP. 1 l=20 01 41 46 00 00 00 14 00 03 02 71 71 71 71 71 71"},
      {"first 5 bytes", Slice(f, 0, 5), "l<>8"},
      {"first 9 bytes", Slice(f, 0, 9), "l<>8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a line logged after this send counts.
    const int before = broker().CountDebug(c.line);
    ASSERT_TRUE(client_.Send(c.bytes));
    EXPECT_TRUE(WaitForDebugCount(c.line, before + 1));
    // After each drop, the connection must still parse a whole new message.
    ExpectStillHandled();
  }
  // None of the dropped bytes may reach device 70.
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
  EXPECT_TRUE(client_.ReceiveFor(0ms).empty());
}

TEST_F(ClientStreamTest, OversizedFrameIsDropped) {
  // 2037 payload bytes plus the 12-byte header give the 2049 in the log line.
  Bytes big = Frame(1, 70, Bytes(2037, 'b'));
  ASSERT_TRUE(client_.Send(big));
  EXPECT_TRUE(broker().WaitForDebug("Err: BigOPCPack1 l=2049"));
  ExpectStillHandled();
  // A frame with exactly kMaxClientPayload bytes is still forwarded whole.
  const Bytes largest = Frame(1, 70, Bytes(kMaxClientPayload, 'L'));
  ASSERT_TRUE(client_.Send(largest));
  EXPECT_EQ(device_.ReceiveExactly(largest.size()), largest);
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
}

TEST_F(ClientStreamTest, GarbageNeverStallsTheConnection) {
  struct Garbage {
    const char* name;
    Bytes bytes;
    std::string line;
  };
  const Garbage cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'b', 'r', 'o', 'k', 'e', 'r', '!'}, "UnkP. 1 l="},
      {"echoed NotFoundFrame", [] {
         Bytes b = Frame(1, 70, {});
         // Byte 1 is set to 0xC1, the byte the case name ties to an echoed NotFoundFrame. The
         // broker logs such a frame as unknown.
         b[1] = 0xC1;
         return b;
       }(), "UnkP. 1 l="},
      {"frame start declaring 1500 bytes", Slice(Frame(1, 70, Bytes(1500, 0)), 0, 30), "UnkP. 1 l=30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = broker().CountDebug(c.line);
    ASSERT_TRUE(client_.Send(c.bytes));
    EXPECT_TRUE(WaitForDebugCount(c.line, before + 1));
    ExpectStillHandled();
  }
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
}

}  // namespace
}  // namespace tarv::testing
