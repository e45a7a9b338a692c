// Device side stream: several frames in one read, frames over several reads, and blocks that are dropped.
#include "broker/tests/blackbox/broker_fixture.h"

#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

class DeviceStreamTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    client_ = ConnectClient();
    device_ = ConnectDevice(80);
  }
  // Sends the first piece, waits until the broker has collected it, then sends the rest.
  void SendInPieces(const std::vector<Bytes>& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string line = i == 0 ? "First part" : "Next part";
      const int before = broker().CountDebug(line);
      ASSERT_TRUE(device_.Send(pieces[i]));
      if (i + 1 < pieces.size()) {
        ASSERT_TRUE(WaitForDebugCount(line, before + 1)) << "piece " << i;
      }
    }
  }
  TestSocket client_, device_;
};

TEST_F(DeviceStreamTest, EveryWholeFrameOfAReadIsForwarded) {
  const Bytes f20 = Frame(1, 80, Bytes(8, 'a'));
  const Bytes f30 = Frame(1, 80, Bytes(18, 'b'));
  const Bytes f12 = Frame(1, 80, {});
  ASSERT_TRUE(device_.Send(Concat({f20, f30, f12})));
  EXPECT_EQ(client_.ReceiveExactly(62), Concat({f20, f30, f12}));
  EXPECT_TRUE(WaitForDebugCount("Tranzit GPRS 80 to OPC1", 3));
}

TEST_F(DeviceStreamTest, TrailingPieceOfAFrameIsCollected) {
  const Bytes f20 = Frame(1, 80, Bytes(8, 'a'));
  const Bytes f25 = Frame(1, 80, Bytes(13, 'c'));
  ASSERT_TRUE(device_.Send(Concat({f20, Slice(f25, 0, 15)})));
  EXPECT_EQ(client_.ReceiveExactly(f20.size()), f20);
  ASSERT_TRUE(device_.Send(Slice(f25, 15, f25.size())));
  EXPECT_EQ(client_.ReceiveExactly(f25.size()), f25);
}

struct SplitCase {
  const char* name;
  std::size_t payload;
  std::vector<std::size_t> cuts;  // piece borders
  std::vector<std::string> lines;
};

TEST_F(DeviceStreamTest, FrameOverSeveralReadsIsCollected) {
  const SplitCase cases[] = {
      {"1012 as 600 + 412", 1000, {600}, {"First part", "Finish part"}},
      {"1012 as 600 + 200 + 212", 1000, {600, 800}, {"First part", "Next part", "Finish part"}},
      {"1512 in two reads", 1500, {800}, {"First part", "Finish part"}},
      {"largest frame in three reads", kMaxDevicePayload, {12, 1000}, {"First part", "Next part", "Finish part"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes f = Frame(1, 80, Bytes(c.payload, 'p'));
    std::vector<Bytes> pieces;
    std::size_t from = 0;
    for (std::size_t cut : c.cuts) {
      pieces.push_back(Slice(f, from, cut));
      from = cut;
    }
    pieces.push_back(Slice(f, from, f.size()));
    std::vector<int> before;
    for (const auto& l : c.lines) before.push_back(broker().CountDebug(l));
    SendInPieces(pieces);
    EXPECT_EQ(client_.ReceiveExactly(f.size()), f);
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_TRUE(WaitForDebugCount(c.lines[i], before[i] + 1)) << c.lines[i];
  }
  EXPECT_TRUE(client_.ReceiveFor(kQuiet).empty());
}

TEST_F(DeviceStreamTest, RestAfterACompletedFrameIsANewBlock) {
  const Bytes f25 = Frame(1, 80, Bytes(13, 'c'));
  const Bytes f20 = Frame(1, 80, Bytes(8, 'd'));
  const Bytes f40 = Frame(1, 80, Bytes(28, 'e'));
  SendInPieces({Slice(f25, 0, 15), Concat({Slice(f25, 15, f25.size()), f20, Slice(f40, 0, 30)})});
  EXPECT_EQ(client_.ReceiveExactly(f25.size() + f20.size()), Concat({f25, f20}));
  ASSERT_TRUE(device_.Send(Slice(f40, 30, f40.size())));
  EXPECT_EQ(client_.ReceiveExactly(f40.size()), f40);
}

// The last byte of an answer joined by TCP to the device's next frame, an ExStat answer for the client in
// slot 0x41: bytes 1, 7 and 9 of that read pass the start test, yet it is the answer's rest.
TEST_F(DeviceStreamTest, RestThatPassesTheStartTestCompletesTheFrame) {
  const Bytes answer = Frame(1, 80, Bytes(20, 'q'));
  const Bytes next = Frame(0x41, 80, {1});
  SendInPieces({Slice(answer, 0, answer.size() - 1), Concat({Slice(answer, answer.size() - 1, answer.size()), next})});
  EXPECT_EQ(client_.ReceiveExactly(answer.size()), answer);
}

TEST_F(DeviceStreamTest, BlocksThatFitNothingAreDropped) {
  Bytes baud7 = Frame(1, 80, {'x'});
  baud7[9] = 7;
  const Bytes cases[] = {baud7, Bytes{'T', 'R', 'U', 'E'}, Bytes{'F', 'A', 'L', 'S', 'E'},
                         Bytes{'j', 'u', 'n', 'k', '!'}};
  for (const auto& b : cases) ASSERT_TRUE(device_.Send(b));
  EXPECT_TRUE(client_.ReceiveFor(kQuiet).empty());
  // The stream is still in step, and a frame behind junk in one read is found.
  const Bytes f = Frame(1, 80, {'o', 'k'});
  ASSERT_TRUE(device_.Send(f));
  EXPECT_EQ(client_.ReceiveExactly(f.size()), f);
  ASSERT_TRUE(device_.Send(Concat({Bytes{'j', 'u', 'n', 'k'}, f})));
  EXPECT_EQ(client_.ReceiveExactly(f.size()), f);
}

// The client in slot 1 asks, the one in slot 2 stays idle: however the answer is cut, the first gets it
// whole and the second nothing.
class CutAnswerTest : public DeviceStreamTest {
 protected:
  static constexpr std::uint32_t kDevice = 0x02000050;
  void SetUp() override {
    DeviceStreamTest::SetUp();
    idle_ = ConnectClient();
    device_ = ConnectDevice(kDevice);
  }
  void ExpectAnswered(const Bytes& answer) {
    EXPECT_EQ(client_.ReceiveExactly(answer.size()), answer);
    EXPECT_TRUE(idle_.ReceiveFor(kQuiet).empty());
  }
  TestSocket idle_;
};

// The field's 77-byte answer: after its first 5 bytes, its rest passes the start test as a 32-byte frame
// for slot 2.
Bytes FieldAnswer(std::uint32_t device) {
  Bytes payload(65, 0);
  payload[1] = 0x14;
  return Frame(1, device, payload);
}

TEST_F(CutAnswerTest, AnswerCutAnywhereReachesTheClientThatAsked) {
  const Bytes answer = FieldAnswer(kDevice);
  const std::size_t cuts[] = {1, 5, 11, 12, 13, answer.size() - 1};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    SendInPieces({Slice(answer, 0, cut), Slice(answer, cut, answer.size())});
    ExpectAnswered(answer);
  }
  std::vector<Bytes> bytes;
  for (std::size_t i = 0; i < answer.size(); ++i) bytes.push_back(Slice(answer, i, i + 1));
  SendInPieces(bytes);
  ExpectAnswered(answer);
}

TEST_F(CutAnswerTest, UnfinishedPieceIsGivenUpAndTheNextAnswerGoesRight) {
  const Bytes never = Frame(2, kDevice, Bytes(100, 'n'));
  const Bytes answer = Frame(1, kDevice, Bytes(35, 'a'));
  ASSERT_TRUE(device_.Send(Slice(never, 0, 30)));
  EXPECT_TRUE(broker().WaitForDebug("Part lost " + std::to_string(kDevice) + " l=30"));
  ASSERT_TRUE(device_.Send(answer));
  ExpectAnswered(answer);
}

TEST_F(CutAnswerTest, DeviceThatIdentifiesAgainStartsClean) {
  const Bytes never = Frame(2, kDevice, Bytes(100, 'n'));
  const Bytes answer = Frame(1, kDevice, Bytes(35, 'a'));
  const int before = broker().CountDebug("First part");
  ASSERT_TRUE(device_.Send(Slice(never, 0, 30)));
  ASSERT_TRUE(WaitForDebugCount("First part", before + 1));
  TestSocket again = ConnectDevice(kDevice);
  ASSERT_TRUE(again.Send(answer));
  ExpectAnswered(answer);
}

TEST_F(CutAnswerTest, LargestAnswerInThreePieces) {
  const Bytes answer = Frame(1, kDevice, Bytes(kMaxReadBlock - kFrameOverhead, 'L'));
  SendInPieces({Slice(answer, 0, 700), Slice(answer, 700, 1400), Slice(answer, 1400, answer.size())});
  ExpectAnswered(answer);
}

TEST_F(DeviceStreamTest, BlockFromAnUnidentifiedConnectionIsDropped) {
  TestSocket stranger;
  ASSERT_TRUE(stranger.Connect(broker().device_port()));
  ASSERT_TRUE(stranger.Send(Frame(1, 80, {'s'})));
  EXPECT_TRUE(broker().WaitForDebug("eGPRSrd 127.0.0.1 l=13  01 41 50 00 00 00 01 00 03 02 73"));
  EXPECT_TRUE(client_.ReceiveFor(kQuiet).empty());
}

TEST_F(DeviceStreamTest, EmulatorAnswersInPieces) {
  EmulatorProcess emu;
  ASSERT_TRUE(emu.StartDevice(broker().device_port(), {"--id", "81", "--split", "3", "--reply", "hex:0102030405"}));
  ASSERT_TRUE(emu.WaitForLine("time ", kWait));
  ASSERT_TRUE(client_.Send(Frame(1, 81, Bytes(50, 'r'), FrameClass::A, 0, 2)));
  EXPECT_EQ(client_.ReceiveExactly(17), Frame(1, 81, {1, 2, 3, 4, 5}, FrameClass::A, 0, 2));
}

// TCP may join a keep-alive to a frame: each is handled, in either order.
// A device that identified with its serial: its keep-alives of either length, joined to answers.
TEST_F(DeviceStreamTest, KeepAliveJoinedToFramesIsSplitOff) {
  device_ = ConnectDevice(80, 5);
  const Bytes f = Frame(1, 80, Bytes(6, 'k'));
  DeviceIdPacket keep;
  keep.device_id = 80;
  keep.has_serial = false;
  const Bytes short_keep = BuildDeviceIdPacket(keep);
  keep.has_serial = true;
  keep.factory_serial = 5;
  const Bytes long_keep = BuildDeviceIdPacket(keep);
  struct Case {
    Bytes read;
    const char* line;  // the keep-alive as the broker read it
  };
  const Case cases[] = {{Concat({f, long_keep}), "ID=80/5 p"},
                        {Concat({short_keep, f}), "ID=80/0 p"},
                        {Concat({long_keep, f, f}), "ID=80/5 p"}};
  for (const auto& c : cases) {
    const int before = broker().CountDebug(c.line);
    ASSERT_TRUE(device_.Send(c.read));
    EXPECT_TRUE(device_.ReceiveExactly(kTimeReplySize));
    EXPECT_TRUE(WaitForDebugCount(c.line, before + 1)) << c.line;
  }
  EXPECT_EQ(client_.ReceiveExactly(4 * f.size()), Concat({f, f, f, f}));
}

// Two 8-byte keep-alives in one read stay two, even when a DeviceId byte looks like a frame class.
TEST_F(DeviceStreamTest, JoinedShortKeepAlivesStayApart) {
  TestSocket device = ConnectDevice(0x4100);
  DeviceIdPacket keep;
  keep.device_id = 0x4100;
  keep.has_serial = false;
  const Bytes one = BuildDeviceIdPacket(keep);
  ASSERT_TRUE(device.Send(Concat({one, one})));
  EXPECT_TRUE(device.ReceiveExactly(2 * kTimeReplySize));
  EXPECT_TRUE(WaitForDebugCount("ID=16640/0 p", 2));
  EXPECT_EQ(broker().CountDebug("First part"), 0);
}

}  // namespace
}  // namespace tarv::testing
