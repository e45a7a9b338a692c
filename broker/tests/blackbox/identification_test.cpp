// Device identification: packets, TimeReply, the two feeds, the white list, re-registration and removal.
#include <cstdlib>
#include <ctime>

#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/broker_command.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;

// Builds the 12-byte record the event feed is expected to carry for a device, so tests can compare
// a feed read byte for byte against code, id and serial.
Bytes Event(DeviceEventCode code, std::uint32_t id, std::uint32_t serial) {
  return BuildDeviceEvent({code, id, serial});
}

// Asserts a frame for id reaches the device socket (the device has a session on it).
void ExpectRelayed(TestSocket& client, TestSocket& device, std::uint32_t id) {
  // A class 1 frame with a one-byte payload reaches the device socket only if the broker holds a
  // session for id there; the check on the received device id makes sure it is this frame and not
  // some other traffic.
  const Bytes f = Frame(1, id, {'?'});
  ASSERT_TRUE(client.Send(f));
  const auto got = device.ReceiveExactly(f.size());
  ASSERT_TRUE(got) << "frame for " << id << " not relayed";
  EXPECT_EQ(FrameDeviceId(got->data()), id);
}

// For an id with no session, the broker answers the sending client with a 12-byte NotFound frame
// derived from the sent frame, so it is compared against BuildNotFoundFrame on the same bytes.
void ExpectNotFound(TestSocket& client, std::uint32_t id) {
  const Bytes f = Frame(1, id, {'?'});
  ASSERT_TRUE(client.Send(f));
  EXPECT_EQ(client.ReceiveExactly(12), BuildNotFoundFrame(f.data())) << "device " << id;
}

struct IdCase {
  const char* name;
  Bytes packet;
  bool contact_record;  // copied to the contact feed
  bool registered;      // a session, an event and a TimeReply
};

// In this table, state 0 gives no contact record and every nonzero state gives one, while states
// 16 and 200 send a contact record but register nothing: no event, no TimeReply, no relaying.
TEST_F(BrokerTest, IdentificationPackets) {
  const IdCase cases[] = {
      {"8 bytes, state 0", BuildDeviceIdPacket({0, 101, 0, false}), false, true},
      {"12 bytes, state 0", BuildDeviceIdPacket({0, 102, 5000, true}), false, true},
      {"12 bytes, state 5", BuildDeviceIdPacket({5, 103, 5001, true}), true, true},
      {"8 bytes, state 3", BuildDeviceIdPacket({3, 104, 0, false}), true, true},
      {"12 bytes, state 16", BuildDeviceIdPacket({16, 105, 5002, true}), true, false},
      {"8 bytes, state 200", BuildDeviceIdPacket({200, 106, 0, false}), true, false},
  };
  TestSocket events = ConnectEventFeed();
  TestSocket contacts = ConnectContactFeed();
  TestSocket client = ConnectClient();
  std::vector<TestSocket> devices;  // kept open: a closed one would announce its removal
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parses the packet back to get the id and serial the broker reads from it; the dereference
    // assumes each built packet parses.
    const auto p = *ParseDeviceIdPacket(c.packet.data(), c.packet.size());
    TestSocket& device = devices.emplace_back();
    ASSERT_TRUE(device.Connect(broker().device_port()));
    ASSERT_TRUE(device.Send(c.packet));
    if (c.contact_record) {
      EXPECT_EQ(contacts.ReceiveExactly(12), BuildContactRecord(p));
    }
    if (c.registered) {
      EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, p.device_id, p.factory_serial));
      const auto reply = device.ReceiveExactly(kTimeReplySize);
      ASSERT_TRUE(reply);
      const auto t = ParseTimeReply(reply->data(), reply->size());
      ASSERT_TRUE(t);
      // Both sides go through LocalUnixTime, so the time zone cancels out: a reply stamped 30
      // seconds off local now passes, one 61 seconds off fails.
      const std::time_t now = std::time(nullptr);
      const std::time_t sent = static_cast<std::time_t>(LocalUnixTime(*t));
      const std::time_t local_now = static_cast<std::time_t>(LocalUnixTime(ToLocal(now)));
      EXPECT_LE(std::abs(sent - local_now), 60) << FormatDateTime(*t);
      ExpectRelayed(client, device, p.device_id);
    } else {
      EXPECT_TRUE(device.ReceiveFor(kQuiet).empty());
      ExpectNotFound(client, p.device_id);
    }
    // When a contact record was expected it has already been read, so a zero-length poll is
    // enough; otherwise waiting kQuiet proves none comes, and that wait also covers the
    // zero-length event check on the next line.
    EXPECT_TRUE(contacts.ReceiveFor(c.contact_record ? 0ms : kQuiet).empty());
    EXPECT_TRUE(events.ReceiveFor(0ms).empty());
  }
}

// A second packet with another id on an already identified connection still gets a TimeReply, but
// sends no event, makes id 8 unroutable and leaves id 7 routed to this socket.
TEST_F(BrokerTest, SecondIdentificationOnTheSameConnectionOnlyRefreshes) {
  TestSocket events = ConnectEventFeed();
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(7, 70);
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, 7, 70));
  ASSERT_TRUE(device.Send(BuildDeviceIdPacket({0, 8, 80, true})));
  const auto reply = device.ReceiveExactly(kTimeReplySize);
  ASSERT_TRUE(reply && ParseTimeReply(reply->data(), reply->size()));
  EXPECT_TRUE(events.ReceiveFor(kQuiet).empty());
  ExpectNotFound(client, 8);
  ExpectRelayed(client, device, 7);
}

// The same id on a new connection gives a Reregistered event with the new serial and closes the
// old socket; GetRegCounts then reports one session, not two.
TEST_F(BrokerTest, ReregistrationOnANewConnectionClosesTheOldOne) {
  TestSocket events = ConnectEventFeed();
  TestSocket client = ConnectClient();
  TestSocket first = ConnectDevice(9, 90);
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, 9, 90));

  TestSocket second = ConnectDevice(9, 91);
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Reregistered, 9, 91));
  EXPECT_TRUE(first.ExpectClosed());
  // The old connection's end removes nothing and announces nothing.
  EXPECT_TRUE(broker().WaitForDebug("DisC_GPRS 127.0.0.1"));
  EXPECT_TRUE(events.ReceiveFor(kQuiet).empty());
  ExpectRelayed(client, second, 9);

  ASSERT_TRUE(client.Send(BuildBrokerCommand(BrokerCommandCode::GetRegCounts)));
  const auto counts = client.ReceiveExactly(kRegCountsReplySize);
  ASSERT_TRUE(counts);
  EXPECT_EQ(ParseRegCountsReply(counts->data(), counts->size())->total, 1u);
}

// Leaving the scope closes the device socket, and the Removed event carries the serial the device
// registered with.
TEST_F(BrokerTest, ClosedConnectionRemovesTheSession) {
  TestSocket events = ConnectEventFeed();
  TestSocket client = ConnectClient();
  {
    TestSocket device = ConnectDevice(11, 110);
    EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, 11, 110));
  }
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Removed, 11, 110));
  EXPECT_TRUE(broker().WaitForDebug("DisC_GPRS 11"));
  ExpectNotFound(client, 11);
}

// Commands sent on feed sockets are not answered, and the feeds go on working: the device that
// identifies afterwards in state 1 still reaches both.
TEST_F(BrokerTest, FeedClientDataIsDropped) {
  TestSocket events = ConnectEventFeed();
  TestSocket contacts = ConnectContactFeed();
  ASSERT_TRUE(events.Send(BuildBrokerCommand(BrokerCommandCode::GetStats)));
  ASSERT_TRUE(contacts.Send(BuildBrokerCommand(BrokerCommandCode::GetStats)));
  EXPECT_TRUE(events.ReceiveFor(kQuiet).empty());
  EXPECT_TRUE(contacts.ReceiveFor(0ms).empty());
  TestSocket device = ConnectDevice(12, std::nullopt, 1);
  EXPECT_EQ(contacts.ReceiveExactly(12), BuildContactRecord({1, 12, 0, false}));
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, 12, 0));
}

// The emulator identifies again every 100 ms in state 2. Each packet gets a TimeReply and a
// contact record, but only the first produces a Registered event.
TEST_F(BrokerTest, EmulatorKeepAlivesRefreshItsSession) {
  TestSocket events = ConnectEventFeed();
  TestSocket contacts = ConnectContactFeed();
  EmulatorProcess emu;
  ASSERT_TRUE(emu.StartDevice(broker().device_port(), {"--id", "33", "--state", "2", "--keepalive-ms", "100"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(emu.WaitForLine("time ", kWait)) << "identification " << i;
    EXPECT_EQ(contacts.ReceiveExactly(12), BuildContactRecord({2, 33, 0, false}));
  }
  EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, 33, 0));
  EXPECT_TRUE(broker().WaitForDebug("ID=33/0 p"));
  EXPECT_TRUE(events.ReceiveFor(kQuiet).empty()) << "a keep-alive announced itself";
}

class WhiteListTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerOptions o;
    o.check_hw = true;
    // The list is CRLF-separated text holding a single serial and an inclusive range: 250 and 300
    // are admitted, 301, 150 and 101 are not.
    o.white_list = "100\r\n200-300\r\n";
    StartBroker(o);
  }
};

TEST_F(WhiteListTest, RefusesUnlistedSerialsAndAdmitsListedOnes) {
  TestSocket events = ConnectEventFeed();
  TestSocket client = ConnectClient();
  struct Case {
    std::uint32_t id;
    std::optional<std::uint32_t> serial;
    bool admitted;
  };
  // Id 24 identifies without a serial and is admitted even though a list is being checked.
  const Case cases[] = {
      {21, 100, true}, {22, 250, true}, {23, 300, true}, {24, std::nullopt, true},
      {25, 150, false}, {26, 301, false}, {27, 101, false},
  };
  std::vector<TestSocket> admitted;  // kept open: a closed one would announce its removal
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.admitted) {
      TestSocket& device = admitted.emplace_back(ConnectDevice(c.id, c.serial));
      EXPECT_EQ(events.ReceiveExactly(12), Event(DeviceEventCode::Registered, c.id, c.serial.value_or(0)));
      ExpectRelayed(client, device, c.id);
      continue;
    }
    TestSocket device;
    ASSERT_TRUE(device.Connect(broker().device_port()));
    // Every refused case has a serial, so the dereference holds.
    ASSERT_TRUE(device.Send(BuildDeviceIdPacket({0, c.id, *c.serial, true})));
    // The refusal comes back in place of the TimeReply and is the same size, then the broker
    // closes the connection.
    EXPECT_EQ(device.ReceiveExactly(kTimeReplySize), BuildRefusal());
    EXPECT_TRUE(device.ExpectClosed());
    EXPECT_TRUE(device.Dropped().empty());
    EXPECT_TRUE(broker().WaitForDebug("ID=" + std::to_string(c.id) + "/" + std::to_string(*c.serial) + " -"));
    ExpectNotFound(client, c.id);
  }
  // Refusals announce nothing; each admitted device announced itself above.
  EXPECT_TRUE(events.ReceiveFor(kQuiet).empty());
}

// The emulator identifies with serial 999, which is not on the list, logs the refusal and the
// close, and exits with code 3.
TEST_F(WhiteListTest, RefusedDeviceViaEmulatorExitsWithCode3) {
  EmulatorProcess emu;
  ASSERT_TRUE(emu.StartDevice(broker().device_port(), {"--id", "31", "--serial", "999"}));
  EXPECT_TRUE(emu.WaitForLine("refused", kWait));
  EXPECT_TRUE(emu.WaitForLine("closed", kWait));
  EXPECT_EQ(emu.Wait(kWait), 3);
}

}  // namespace
}  // namespace tarv::testing
