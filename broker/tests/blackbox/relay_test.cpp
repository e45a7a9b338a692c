// Relay between clients and devices: restamping, routing by slot, NotFoundFrame and the busy window.
#include "broker/tests/blackbox/broker_fixture.h"
#include "emulator/device/device_model.h"
#include "protocol/broker_command.h"
#include "protocol/crc16.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

Bytes Restamped(Bytes frame, std::uint8_t slot) {
  StampClientSlot(frame.data(), frame.size(), slot);
  return frame;
}

// Connects two clients so that the answer can be checked against the slot that must receive it and
// the one that must not, and asserts that the second client holds slot 2 before relying on it.
TEST_F(BrokerTest, ClientFrameIsRestampedAndTheAnswerRoutedBySlot) {
  TestSocket first = ConnectClient();
  TestSocket second = ConnectClient();
  ASSERT_EQ(SlotOf(second), 2);
  TestSocket device = ConnectDevice(42);

  const Bytes request = Frame(0x01, 42, {'a', 'b', 'c', 'd'});
  ASSERT_TRUE(second.Send(request));
  const auto got = device.ReceiveExactly(request.size());
  ASSERT_TRUE(got);
  // The device must get the request with byte 0 rewritten to the sender's slot. The valid CRC
  // checked below shows that stamping a new slot also yields a consistent CRC.
  EXPECT_EQ(*got, Restamped(request, 2));
  EXPECT_EQ((*got)[0], 2);
  EXPECT_TRUE(HasValidCrc(got->data(), got->size()));
  EXPECT_TRUE(broker().WaitForDebug("Tranzit OPC2GPRS 2 42"));

  // The answer goes to the slot its byte 0 names, byte for byte, with a wrong CRC too.
  Bytes answer = Frame(2, 42, {'o', 'k'});
  // Breaks the trailing byte so that the frame cannot pass a CRC check. Device-to-client traffic
  // must still be forwarded unchanged, so the broker routes by byte 0 without checking the CRC.
  answer.back() ^= 0xFF;
  ASSERT_TRUE(device.Send(answer));
  EXPECT_EQ(second.ReceiveExactly(answer.size()), answer);
  // kQuiet is a listening period in which nothing may arrive; an answer for slot 2 must not leak
  // to slot 1.
  EXPECT_TRUE(first.ReceiveFor(kQuiet).empty());
  EXPECT_TRUE(broker().WaitForDebug("Tranzit GPRS 42 to OPC2"));

  // A second answer, this one naming slot 1, checks that routing follows byte 0 of each frame
  // rather than the client that sent the last request.
  const Bytes to_first = Frame(1, 42, {'1'});
  ASSERT_TRUE(device.Send(to_first));
  EXPECT_EQ(first.ReceiveExactly(to_first.size()), to_first);
  EXPECT_TRUE(second.ReceiveFor(kQuiet).empty());
}

TEST_F(BrokerTest, FrameWhoseSlotAlreadyMatchesKeepsItsCrc) {
  TestSocket client = ConnectClient();
  ASSERT_EQ(SlotOf(client), 1);
  TestSocket device = ConnectDevice(43);
  Bytes wrong = Frame(0x01, 43, {9, 8, 7});
  // Corrupts a byte near the end while byte 0 already equals the client's slot 1. The device still
  // receives the exact bytes, so no restamping or CRC recomputation happens when the slot is
  // unchanged.
  wrong[wrong.size() - 2] ^= 0x55;
  ASSERT_TRUE(client.Send(wrong));
  EXPECT_EQ(device.ReceiveExactly(wrong.size()), wrong);
}

TEST_F(BrokerTest, DeviceFramesForNoClientGoNowhere) {
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(44);
  // Slot numbers start at 1, so 0 and 0xFF are never given out, and 7 belongs to no connected
  // client. None of these frames may reach the single client.
  for (std::uint8_t slot : {0x00, 0xFF, 0x07}) ASSERT_TRUE(device.Send(Frame(slot, 44, {slot})));
  EXPECT_TRUE(client.ReceiveFor(kQuiet).empty());
}

TEST_F(BrokerTest, FrameForAnUnknownDeviceGetsNotFoundFrame) {
  TestSocket first = ConnectClient();
  TestSocket second = ConnectClient();
  for (const FrameClass cls : {FrameClass::A, FrameClass::B}) {
    // Device 999 is never connected. The two trailing arguments reappear unchanged as bytes 8 and
    // 9 of the expected reply, and the loop covers both frame classes.
    const Bytes f = Frame(0x01, 999, {1, 2, 3}, cls, 2, 6);
    ASSERT_TRUE(second.Send(f));
    // Only the first ten bytes are compared directly; all twelve are covered by the HasValidCrc
    // check.
    const auto nf = second.ReceiveExactly(12);
    ASSERT_TRUE(nf);
    // Byte 0 stays the one the client sent, not its slot 2.
    const Bytes want = {0x01, cls == FrameClass::A ? std::uint8_t{0xC1} : std::uint8_t{0xC2}, 0xE7, 0x03, 0, 0, 0, 0,
                        2, 6};
    EXPECT_EQ(Slice(*nf, 0, 10), want);
    EXPECT_TRUE(HasValidCrc(nf->data(), nf->size()));
  }
  EXPECT_TRUE(broker().WaitForDebug("NF 999"));
  // A zero wait only checks that nothing has already arrived for the client that sent nothing.
  EXPECT_TRUE(first.ReceiveFor(0ms).empty());
}

TEST_F(BrokerTest, EmulatorEchoesThroughTheBroker) {
  TestSocket client = ConnectClient();
  EmulatorProcess emu;
  // Waiting for the emulator's first "time " line ensures it is up before any frame is sent.
  ASSERT_TRUE(emu.StartDevice(broker().device_port(), {"--id", "500", "--serial", "12345"}));
  ASSERT_TRUE(emu.WaitForLine("time ", kWait));

  const Bytes request = Frame(0x01, 500, {'h', 'e', 'l', 'l', 'o'}, FrameClass::A, 3, 2);
  ASSERT_TRUE(client.Send(request));
  // The client holds slot 1 and the request already carries 1, so the echo is byte-for-byte the
  // request.
  EXPECT_EQ(client.ReceiveExactly(request.size()), request);
  EXPECT_EQ(emu.WaitForLine("frame ", kWait), "frame slot=1 class=A port=3 len=5");

  // The statistics request: the command comes back to the requester beside the device's answer.
  tarv::emu::DeviceConfig config;
  config.device_id = 500;
  config.stats_text = tarv::emu::kDefaultStatsText;
  // A local DeviceModel with the same id and statistics text computes the answer the emulator will
  // give to an ExStat request, without reading it from the socket.
  tarv::emu::DeviceModel model(config);
  const Bytes request_stats = BuildExStatRequest(1, 500);
  const Bytes answer = model.Feed(request_stats.data(), request_stats.size()).at(0).answer;
  ASSERT_FALSE(answer.empty());
  const Bytes command = BuildBrokerCommand(BrokerCommandCode::ExStat, 500);
  ASSERT_TRUE(client.Send(command));
  // The broker command reaches the device as a one-byte class B frame on port 0.
  EXPECT_EQ(emu.WaitForLine("frame ", kWait), "frame slot=1 class=B port=0 len=1");
  const auto got = client.ReceiveExactly(command.size() + answer.size());
  ASSERT_TRUE(got);
  // The echoed command and the device's answer may arrive in either order, so both concatenations
  // are accepted.
  EXPECT_TRUE(*got == Concat({command, answer}) || *got == Concat({answer, command}));
}

// The busy window: a relayed frame keeps the device busy until it sends anything, at most 5000 ms.
class BusyWindowTest : public BrokerTest {
 protected:
  // Clients a_, b_ and c_ take slots 1, 2 and 3 in connection order. Relaying first_ from a_ opens
  // the busy window on device 60 before each test body runs.
  void SetUp() override {
    BrokerTest::SetUp();
    a_ = ConnectClient();
    b_ = ConnectClient();
    c_ = ConnectClient();
    device_ = ConnectDevice(60);
    ASSERT_TRUE(a_.Send(first_));
    ASSERT_EQ(device_.ReceiveExactly(first_.size()), first_);
  }
  // Each client writes its own slot into byte 0, so the frames travel unchanged.
  const Bytes first_ = Frame(1, 60, {'1'});
  // Every test gets its own sockets because the fixture is rebuilt per test.
  TestSocket a_, b_, c_, device_;
};

TEST_F(BusyWindowTest, SameSlotIsDroppedOtherSlotsWaitForTheAnswerInOrder) {
  const Bytes repeat = Frame(1, 60, {'R'});
  const Bytes from_b = Frame(2, 60, {'b', 'b'});
  const Bytes from_c = Frame(3, 60, {'c', 'c', 'c'});
  ASSERT_TRUE(a_.Send(repeat));
  ASSERT_TRUE(b_.Send(from_b));
  ASSERT_TRUE(c_.Send(from_c));
  // While device 60 is busy, none of the three frames may reach it.
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());

  // Each answer lets the next waiting frame go, in the order they came.
  ASSERT_TRUE(device_.Send(Frame(1, 60, {'A'})));
  // Thirteen bytes is the length of a frame with one payload byte. The answer to slot 1 ends the
  // window and releases the frame from slot 2, the earliest one waiting.
  EXPECT_EQ(a_.ReceiveExactly(13), Frame(1, 60, {'A'}));
  EXPECT_EQ(device_.ReceiveExactly(from_b.size()), from_b);
  ASSERT_TRUE(device_.Send(Frame(2, 60, {'B'})));
  EXPECT_EQ(b_.ReceiveExactly(13), Frame(2, 60, {'B'}));
  EXPECT_EQ(device_.ReceiveExactly(from_c.size()), from_c);
  ASSERT_TRUE(device_.Send(Frame(3, 60, {'C'})));
  EXPECT_EQ(c_.ReceiveExactly(13), Frame(3, 60, {'C'}));
  // The repeat from slot 1, sent while its own frame was outstanding, was dropped rather than
  // queued.
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty()) << "the repeat from the same slot was sent";
}

TEST_F(BusyWindowTest, PingAnswerReleasesAWaitingFrame) {
  const Bytes from_b = Frame(2, 60, {'b'});
  ASSERT_TRUE(b_.Send(from_b));
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
  // Any bytes from the device end the window; the ping answer is not a frame for any client.
  ASSERT_TRUE(device_.Send("TRUE"));
  EXPECT_EQ(device_.ReceiveExactly(from_b.size()), from_b);
  // The ping answer must not be forwarded to either client.
  EXPECT_TRUE(a_.ReceiveFor(0ms).empty());
  EXPECT_TRUE(b_.ReceiveFor(0ms).empty());
}

TEST_F(BusyWindowTest, ASlotHasOneWaitingFrameAtMost) {
  const Bytes first = Frame(2, 60, {'1'});
  ASSERT_TRUE(b_.Send(first));
  // This second frame from slot 2 arrives while the first is already waiting; only the first is
  // kept.
  ASSERT_TRUE(b_.Send(Frame(2, 60, {'2'})));
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
  ASSERT_TRUE(device_.Send(Frame(1, 60, {'A'})));
  EXPECT_EQ(device_.ReceiveExactly(first.size()), first);
  // The answer for slot 2 ends the window with nothing left waiting, because the second frame was
  // discarded.
  ASSERT_TRUE(device_.Send(Frame(2, 60, {'B'})));
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty()) << "the second frame of the waiting slot was sent";
}

TEST_F(BusyWindowTest, WaitingFrameGoesOutWhenTheWindowEnds) {
  const Bytes from_b = Frame(2, 60, {'w'});
  ASSERT_TRUE(b_.Send(from_b));
  // The device never answers, so only the 5000 ms limit releases the frame; the 8000 ms timeout
  // leaves a margin.
  EXPECT_EQ(device_.ReceiveExactly(from_b.size(), 8000ms), from_b);
}

TEST_F(BusyWindowTest, SessionEndWhileWaitingAnswersNotFound) {
  const Bytes from_b = Frame(2, 60, {'x', 'y'}, FrameClass::A, 1, 3);
  ASSERT_TRUE(b_.Send(from_b));
  EXPECT_TRUE(device_.ReceiveFor(kQuiet).empty());
  device_.Close();
  // The waiting frame is answered to its sender with a NotFoundFrame built from that frame's own
  // bytes.
  EXPECT_EQ(b_.ReceiveExactly(12), BuildNotFoundFrame(from_b.data()));
  // Client a_, whose frame opened the window, gets nothing when the session ends.
  EXPECT_TRUE(a_.ReceiveFor(0ms).empty());
}

TEST_F(BusyWindowTest, OtherDevicesAreNotHeldUp) {
  TestSocket other = ConnectDevice(61);
  const Bytes from_b = Frame(2, 61, {'o'});
  ASSERT_TRUE(b_.Send(from_b));
  // Device 61 has its own window, so a frame for it goes out at once while device 60 is busy.
  EXPECT_EQ(other.ReceiveExactly(from_b.size()), from_b);
}

}  // namespace
}  // namespace tarv::testing
