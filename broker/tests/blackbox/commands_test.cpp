// The administrative commands: exact replies, their parts and pauses, frames to devices, exports,
// settings changed at run time, disconnect, restart and halt.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/broker_command.h"
#include "protocol/crc16.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;
using Code = BrokerCommandCode;

// parameter defaults to 0 for commands that take none.
Bytes Command(Code code, std::uint32_t parameter = 0) { return BuildBrokerCommand(code, parameter); }

// Little-endian, for example 0x01020304 gives {04, 03, 02, 01}.
Bytes Le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Opened in binary mode so the \r\n line ends in the exports are kept as written.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Packs two decimal digits into one byte, for values 0 to 99; for example 47 gives 0x47.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); }

class CommandsTest : public BrokerTest {
 protected:
  // A command and the reply of exactly size bytes.
  std::optional<Bytes> Ask(TestSocket& client, const Bytes& command, std::size_t size) {
    EXPECT_TRUE(client.Send(command));
    // The result is empty when size bytes did not all arrive within kWait.
    return client.ReceiveExactly(size, kWait);
  }
  // The slot that GetRegCounts reports, -1 without a reply.
  int RegSlot(TestSocket& client) {
    const auto reply = Ask(client, Command(Code::GetRegCounts), 12);
    // Byte 4 of the 12-byte reply is the slot; the first client connected gets 1.
    return reply ? (*reply)[4] : -1;
  }
  // Sends a command without a reply and waits for its log line.
  void Order(TestSocket& client, const Bytes& command, const std::string& line, int count = 1) {
    ASSERT_TRUE(client.Send(command));
    // count is a total over the whole debug output, so a line logged before this send also counts
    // toward it.
    ASSERT_TRUE(WaitForDebugCount(line, count)) << "no " << line;
  }
  // The one CSV file of LogPath whose name starts with prefix (and, for "", not with "IP_").
  std::optional<std::string> ExportFile(const std::string& prefix) {
    std::optional<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(broker().log_path())) {
      const std::string name = e.path().filename().string();
      // rfind(prefix, 0) == 0 tests that name starts with prefix.
      if (e.path().extension() != ".csv" || name.rfind(prefix, 0) != 0) continue;
      if (prefix.empty() && name.rfind("IP_", 0) == 0) continue;
      // Finding a second matching export fails the test.
      EXPECT_FALSE(found) << "two exports: " << *found << ", " << name;
      found = name;
    }
    return found;
  }
};

TEST_F(CommandsTest, DispatchLogsTheCommandAndIgnoresUnknownCodes) {
  TestSocket client = ConnectClient();
  Bytes bad = Command(Code::GetRegCounts);
  // A changed byte 0 breaks the command's signature: the broker logs Bad sign and sends no reply.
  bad[0] = 'q';
  ASSERT_TRUE(client.Send(bad));
  EXPECT_TRUE(broker().WaitForDebug("Bad sign"));
  EXPECT_TRUE(client.ReceiveFor(kQuiet).empty());

  // Code 0 and codes above 17 give only their "Cmd " line; the connection goes on.
  Order(client, Command(static_cast<Code>(0)), "Cmd 0 OPC1");
  Order(client, Command(static_cast<Code>(18)), "Cmd B OPC1");
  EXPECT_TRUE(client.ReceiveFor(kQuiet).empty());
  // The connection still answers, which shows that unknown codes did not stall it.
  EXPECT_EQ(RegSlot(client), 1);
  EXPECT_TRUE(broker().WaitForDebug("Cmd < OPC1"));

  // Codes that change the broker as a whole name the client's address.
  Order(client, Command(Code::SetCheckHW, 0), "Cmd 4 OPC1 IP:127.0.0.1");
  Order(client, Command(Code::ExStat, 0), "Cmd 3 OPC1 IP:127.0.0.1");
  Order(client, Command(Code::ExStat, 5), "Cmd 3 OPC1");
  // Only the ExStat with parameter 0 logs the address, so exactly one such line exists.
  EXPECT_EQ(broker().CountDebug("Cmd 3 OPC1 IP:"), 1);
}

TEST_F(CommandsTest, DeviceListInPartsOf127) {
  TestSocket client = ConnectClient();
  std::vector<TestSocket> devices;
  std::vector<DeviceListEntry> expected;  // ascending DeviceId
  // Devices identify in descending order of DeviceId; every third one without a serial.
  const auto add_devices = [&](std::size_t total) {
    while (devices.size() < total) {
      const std::uint32_t k = static_cast<std::uint32_t>(devices.size());
      // Ids 900000, 899993 and on downward, so the ascending list order is the reverse of the
      // connect order.
      const std::uint32_t id = 900000 - 7 * k;
      // k values of 0, 3, 6 and so on get no serial, which the list reports as 0; the rest get
      // 5000 + k.
      const std::optional<std::uint32_t> serial = k % 3 ? std::optional<std::uint32_t>(5000 + k) : std::nullopt;
      devices.push_back(ConnectDevice(id, serial));
      // Inserting at the front keeps expected ascending by id.
      expected.insert(expected.begin(), {id, serial.value_or(0)});
    }
  };
  const auto check_part = [&](const Bytes& part, std::size_t first, std::size_t k) {
    ASSERT_GE(part.size(), 4u);
    // Each part opens with 'Q', 'o', 'r' and its entry count, followed by 8-byte entries: the id,
    // then the serial.
    EXPECT_EQ(Slice(part, 0, 4), (Bytes{'Q', 'o', 'r', std::uint8_t(k)}));
    for (std::size_t e = 0; e < k; ++e) {
      EXPECT_EQ(GetU32(&part[4 + 8 * e]), expected[first + e].device_id) << "entry " << first + e;
      EXPECT_EQ(GetU32(&part[8 + 8 * e]), expected[first + e].factory_serial) << "entry " << first + e;
    }
  };

  // With no devices, the reply is the 4-byte header alone, with a count of 0.
  EXPECT_EQ(Ask(client, Command(Code::ListDevices), 4), (Bytes{'Q', 'o', 'r', 0}));

  for (const std::size_t n : {std::size_t{1}, std::size_t{127}}) {
    add_devices(n);
    const auto part = Ask(client, Command(Code::ListDevices), 8 * n + 4);
    ASSERT_TRUE(part) << n << " devices";
    check_part(*part, 0, n);
    // A list that fits one part, up to 127 entries, ends without the 4-byte trailer.
    EXPECT_TRUE(client.ReceiveFor(kQuiet).empty()) << "a list of " << n << " has no trailer";
  }

  add_devices(128);
  ASSERT_TRUE(client.Send(Command(Code::ListDevices)));
  // The first of the 128 devices' parts is 4 + 127 * 8 = 1020 bytes plus the 4-byte trailer, 1024
  // in all.
  const auto first = client.ReceiveExactly(1024);
  ASSERT_TRUE(first);
  check_part(*first, 0, 127);
  // The trailer holds the total 128 as two little-endian bytes, then the part index 0, then 0.
  EXPECT_EQ(Slice(*first, 1020, 1024), (Bytes{128, 0, 0, 0}));
  // The last part is 4 + 8 + 4 = 16 bytes, and its trailer carries part index 1.
  const auto last = client.ReceiveExactly(16);
  ASSERT_TRUE(last);
  check_part(*last, 127, 1);
  EXPECT_EQ(Slice(*last, 12, 16), (Bytes{128, 0, 1, 0}));
  EXPECT_TRUE(client.ReceiveFor(kQuiet).empty());
}

TEST_F(CommandsTest, OtherClientsAreServedDuringTheListPauses) {
  TestSocket lister = ConnectClient();
  TestSocket other = ConnectClient();
  std::vector<TestSocket> devices;
  // 300 devices make parts of 127, 127 and 46 entries: 1024, 1024 and 4 + 46 * 8 + 4 = 376 bytes.
  for (std::uint32_t id = 1; id <= 300; ++id) devices.push_back(ConnectDevice(id, id + 70000));
  // It counts among the device-port connections but not among the sessions.
  TestSocket lone_device;  // a connection of the device port without a session, for the counters
  ASSERT_TRUE(lone_device.Connect(broker().device_port()));

  ASSERT_TRUE(lister.Send(Command(Code::ListDevices)));
  // The lister's own next command waits for its list; the other client is answered meanwhile.
  ASSERT_TRUE(lister.Send(Command(Code::GetRegCounts)));
  const auto other_reply = Ask(other, Command(Code::GetRegCounts), 12);
  ASSERT_TRUE(other_reply);
  // other was connected second, so it holds slot 2.
  EXPECT_EQ((*other_reply)[4], 2);
  Bytes received = lister.ReceiveFor(0ms);
  // A shorter read than the whole list shows that other was answered between the list's parts.
  EXPECT_LT(received.size(), 1024u * 2 + 376) << "the list was complete before the other client was served";

  // This reads the rest of the list plus the lister's 12-byte GetRegCounts reply.
  const auto rest = lister.ReceiveExactly(1024 * 2 + 376 + 12 - received.size(), 5000ms);
  ASSERT_TRUE(rest);
  received.insert(received.end(), rest->begin(), rest->end());
  const std::size_t sizes[] = {1024, 1024, 376};
  std::size_t offset = 0;
  for (std::uint16_t part = 0; part < 3; ++part) {
    const Bytes p = Slice(received, offset, offset + sizes[part]);
    const std::size_t k = part < 2 ? 127 : 46;
    EXPECT_EQ(p[3], k);
    // Part p starts with device 127 * p + 1, whose serial is its id + 70000.
    EXPECT_EQ(GetU32(&p[4]), 127u * part + 1);
    EXPECT_EQ(GetU32(&p[8]), 127u * part + 70001);
    // 0x2C, 0x01 is 300, the total, in little-endian order.
    EXPECT_EQ(Slice(p, 4 + 8 * k, 8 + 8 * k), (Bytes{0x2C, 0x01, std::uint8_t(part), 0})) << "part " << part;
    offset += sizes[part];
  }
  // Then the held GetRegCounts of the lister.
  EXPECT_EQ(Slice(received, offset, offset + 5), (Bytes{'Q', 'o', 'r', 12, 1}));

  const auto counters = Ask(other, Command(Code::GetCounters), 32);
  ASSERT_TRUE(counters);
  // The counts are 2 clients, 301 device-port connections with 300 sessions, and 0 exceptions.
  EXPECT_EQ(Slice(*counters, 0, 20), Concat({{'Q', 'o', 'r', 7}, Le32(2), Le32(301), Le32(300), Le32(0)}));
}

TEST_F(CommandsTest, StatisticsCountersAndRegistrationCounts) {
  TestSocket first = ConnectClient();
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(77, 7700);
  // Registering id 77 again closes the first connection of 77.
  TestSocket again = ConnectDevice(77, 7701);  // a re-registration
  ASSERT_TRUE(device.ExpectClosed());
  TestSocket other = ConnectDevice(78);

  const auto stats = Ask(client, Command(Code::GetStats), 32);
  ASSERT_TRUE(stats);
  EXPECT_TRUE(broker().WaitForDebug("**** Cmd5 2/2  GlExCnt=0"));
  // Bytes 28 to 31 hold the start time, the lower bound for the two times that follow.
  const std::uint32_t start = GetU32(&stats->at(28));
  EXPECT_EQ(Slice(*stats, 0, 16), Concat({{'Q', 'o', 'r', 5}, Le32(2), Le32(2), {2, 0, 0x45, 0x29}}));
  EXPECT_GE(GetU32(&stats->at(16)), start);       // MaxDevices reached after the start
  EXPECT_GE(GetU32(&stats->at(20)), start);       // MaxClients likewise
  // The third client-side count is 2 as well.
  EXPECT_EQ(Slice(*stats, 24, 28), Le32(2));      // occupied slots

  const auto counters = Ask(client, Command(Code::GetCounters), 32);
  ASSERT_TRUE(counters);
  // No restart yet: the service start, 0 restarts, reason 0; LimitExcepts 40.
  EXPECT_EQ(*counters,
            Concat({{'Q', 'o', 'r', 7}, Le32(2), Le32(2), Le32(2), Le32(0), Le32(start), Le32(0), Le32(40)}));

  // Byte 5 of the request comes back unchanged; the counts of re-registrations follow.
  const auto reg = Ask(client, Command(Code::GetRegCounts, 0xCDAB9900), 12);
  // The parameter fills bytes 4 to 7 little-endian, so byte 5 is 0x99. The reply holds slot 2, the
  // echoed 0x99, 1, 0 and then the count 1 for the re-registration of 77.
  EXPECT_EQ(reg, Concat({{'Q', 'o', 'r', 12, 2, 0x99, 1, 0}, Le32(1)}));
}

TEST_F(CommandsTest, DeviceSerialFoundAndNotFound) {
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(0x01020304, 0x0A0B0C0D);
  EXPECT_EQ(Ask(client, Command(Code::GetDeviceSerial, 0x01020304), 12),
            (Bytes{'Q', 'o', 'r', 0x11, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_EQ(Ask(client, Command(Code::GetDeviceSerial, 0x01020305), 12),
            (Bytes{'Q', 'o', 'r', 0x91, 5, 3, 2, 1, 0, 0, 0, 0}));
  EXPECT_EQ(Ask(client, Command(Code::GetDeviceSerial, 0), 12), (Bytes{'Q', 'o', 'r', 0x91, 0, 0, 0, 0, 0, 0, 0, 0}));
}

Bytes ExStatRequestFor(std::uint8_t byte0, std::uint32_t id) {
  // 11 bytes, then the Modbus CRC16 low byte first, 13 bytes in all.
  Bytes r = Concat({{byte0, 0x42}, Le32(id), {1, 0, 0, 0, 2}});
  const std::uint16_t crc = Crc16Modbus(r.data(), r.size());
  r.push_back(std::uint8_t(crc));
  r.push_back(std::uint8_t(crc >> 8));
  return r;
}

TEST_F(CommandsTest, ExStatForOneDeviceEchoesTheCommandAndRoutesTheAnswer) {
  TestSocket first = ConnectClient();
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(4242);
  const Bytes command = Command(Code::ExStat, 4242);
  ASSERT_TRUE(client.Send(command));
  // Byte 0 of the request is 2, the slot of the client that asked.
  EXPECT_EQ(device.ReceiveExactly(13), ExStatRequestFor(2, 4242));
  // The asking client gets its own 8-byte command back.
  EXPECT_EQ(client.ReceiveExactly(8), command);
  EXPECT_TRUE(broker().WaitForDebug("ExStat for 4242"));

  // The answer carries slot 2, so it must reach client and never first.
  const Bytes answer = Frame(2, 4242, {0x02, 'S', 't', 'a', 't'}, FrameClass::B, 0, 0);
  ASSERT_TRUE(device.Send(answer));
  EXPECT_EQ(client.ReceiveExactly(answer.size()), answer);
  EXPECT_TRUE(first.ReceiveFor(kQuiet).empty());

  // For a device without a session nothing is sent, and the connection goes on.
  ASSERT_TRUE(client.Send(Command(Code::ExStat, 4243)));
  // RegSlot still being answered shows the connection went on after the unknown device.
  EXPECT_EQ(RegSlot(client), 2);
  EXPECT_TRUE(device.ReceiveFor(kQuiet).empty());
}

TEST_F(CommandsTest, ExStatWaitsWhileTheDeviceIsBusyForAnotherSlot) {
  TestSocket first = ConnectClient();
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(51);
  const Bytes frame = Frame(1, 51, {'x'});
  ASSERT_TRUE(first.Send(frame));
  ASSERT_EQ(device.ReceiveExactly(frame.size()), frame);

  const Bytes command = Command(Code::ExStat, 51);
  ASSERT_TRUE(client.Send(command));
  // The device is busy with slot 1's frame, so the ExStat request is held back.
  EXPECT_TRUE(device.ReceiveFor(kQuiet).empty());
  EXPECT_TRUE(client.ReceiveFor(0ms).empty());
  // The client's further commands wait for the ExStat too.
  ASSERT_TRUE(client.Send(Command(Code::GetDeviceSerial, 51)));
  EXPECT_TRUE(client.ReceiveFor(0ms).empty());

  ASSERT_TRUE(device.Send(Frame(1, 51, {'y'})));  // the answer ends the busy window
  EXPECT_EQ(device.ReceiveExactly(13), ExStatRequestFor(2, 51));
  EXPECT_EQ(client.ReceiveExactly(8), command);
  // device 51 connected without a serial, so the reply shows 0x11 with a serial of 0.
  EXPECT_EQ(client.ReceiveExactly(12), (Bytes{'Q', 'o', 'r', 0x11, 51, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CommandsTest, ExStatForEveryDevice) {
  TestSocket client = ConnectClient();
  std::vector<TestSocket> devices;
  for (std::uint32_t id : {30u, 10u, 20u}) devices.push_back(ConnectDevice(id));
  ASSERT_TRUE(client.Send(Command(Code::ExStat, 0)));
  for (std::size_t i = 0; i < devices.size(); ++i)
    EXPECT_EQ(devices[i].ReceiveExactly(13), ExStatRequestFor(1, std::array{30u, 10u, 20u}[i]));
  // Nothing is echoed; the command is over once every device had its request.
  EXPECT_EQ(RegSlot(client), 1);
  for (auto& d : devices) EXPECT_TRUE(d.ReceiveFor(0ms).empty());

  // The marks are set: a frame of the same slot inside the busy window is dropped.
  const Bytes repeat = Frame(1, 20, {'r'});
  ASSERT_TRUE(client.Send(repeat));
  EXPECT_TRUE(devices[2].ReceiveFor(kQuiet).empty());
}

TEST_F(CommandsTest, SyncMeterTimeFrames) {
  TestSocket client = ConnectClient();
  TestSocket a = ConnectDevice(600);
  TestSocket b = ConnectDevice(601);
  const auto check = [](const std::optional<Bytes>& got, std::uint32_t id, const LocalDateTime& before,
                        const LocalDateTime& after) {
    ASSERT_TRUE(got);
    const Bytes& f = *got;
    // Slot 0xFF, class byte 0x41, the id, a payload length of 16, port 0 and baud 2 make up the 12
    // header bytes of the 28.
    EXPECT_EQ(Slice(f, 0, 10), Concat({{0xFF, 0x41}, Le32(id), {16, 0, 0, 2}}));
    EXPECT_EQ(Slice(f, 10, 17), (Bytes{'Z', 'U', 'V', 'A', 0x26, 0, 0}));
    // The day, month and two-digit year come in BCD from the time before sending.
    EXPECT_EQ(Slice(f, 17, 20), (Bytes{Bcd(before.day), Bcd(before.month), Bcd(before.year - 2000)}));
    // The hour may roll over between before and after, so either one is accepted.
    EXPECT_TRUE(f[20] == Bcd(before.hour) || f[20] == Bcd(after.hour));
    EXPECT_LE(f[22], 0x59);
    EXPECT_EQ(f[23], 0);
    // Byte 24 is the XOR and byte 25 the 8-bit sum of bytes 10 to 23; the CRC covers the whole
    // frame.
    std::uint8_t x = 0, sum = 0;
    for (int i = 10; i < 24; ++i) {
      x ^= f[i];
      sum = static_cast<std::uint8_t>(sum + f[i]);
    }
    EXPECT_EQ(f[24], x);
    EXPECT_EQ(f[25], sum);
    EXPECT_TRUE(HasValidCrc(f.data(), f.size()));
  };

  LocalDateTime before = NowLocal();
  ASSERT_TRUE(client.Send(Command(Code::SyncMeterTime, 601)));
  check(b.ReceiveExactly(28), 601, before, NowLocal());
  EXPECT_TRUE(broker().WaitForDebug("SyncTimeZUVA5 for 601"));
  // A given id reaches only that device.
  EXPECT_TRUE(a.ReceiveFor(kQuiet).empty());

  before = NowLocal();
  ASSERT_TRUE(client.Send(Command(Code::SyncMeterTime, 0)));
  check(a.ReceiveExactly(28), 600, before, NowLocal());
  check(b.ReceiveExactly(28), 601, before, NowLocal());
  // The client gets no reply for SyncMeterTime.
  EXPECT_TRUE(client.ReceiveFor(kQuiet).empty());

  // The meter frames leave the devices free: the next client frame goes out at once.
  const Bytes frame = Frame(1, 600, {'m'});
  ASSERT_TRUE(client.Send(frame));
  EXPECT_EQ(a.ReceiveExactly(frame.size()), frame);
}

TEST_F(CommandsTest, DefaultSlotGetsFramesForEmptySlots) {
  TestSocket first = ConnectClient();
  TestSocket fallback = ConnectClient();
  TestSocket device = ConnectDevice(90);
  // Slot 7 has no client, so without a default slot the frame goes nowhere.
  const Bytes lost = Frame(7, 90, {'1'});
  ASSERT_TRUE(device.Send(lost));
  EXPECT_TRUE(fallback.ReceiveFor(kQuiet).empty());

  // fallback holds slot 2, which is why the line names OPC2.
  Order(fallback, Command(Code::SetDefaultSlot), "Cmd = OPC2");
  const Bytes routed = Frame(7, 90, {'2'});
  ASSERT_TRUE(device.Send(routed));
  EXPECT_EQ(fallback.ReceiveExactly(routed.size()), routed);
  // An occupied slot still gets its own frames.
  const Bytes own = Frame(1, 90, {'3'});
  ASSERT_TRUE(device.Send(own));
  EXPECT_EQ(first.ReceiveExactly(own.size()), own);
  // The frame for slot 1 reaches only first, not fallback too.
  EXPECT_TRUE(fallback.ReceiveFor(kQuiet).empty());
}

TEST_F(CommandsTest, DisconnectDeviceClosesItWithoutAnEvent) {
  TestSocket feed = ConnectEventFeed();
  TestSocket client = ConnectClient();
  TestSocket device = ConnectDevice(31, 310);
  ASSERT_TRUE(feed.ReceiveExactly(kDeviceEventSize));  // registered

  ASSERT_TRUE(client.Send(Command(Code::DisconnectDevice, 31)));
  EXPECT_TRUE(device.ExpectClosed());
  EXPECT_TRUE(broker().WaitForDebug("Hand disconnect for 31"));
  EXPECT_TRUE(feed.ReceiveFor(kQuiet).empty());
  // Once closed, the device has no session, and its serial lookup gives 0x91.
  EXPECT_EQ(Ask(client, Command(Code::GetDeviceSerial, 31), 12), (Bytes{'Q', 'o', 'r', 0x91, 31, 0, 0, 0, 0, 0, 0, 0}));

  // The device comes back as a new registration.
  TestSocket back = ConnectDevice(31, 311);
  const auto event = feed.ReceiveExactly(kDeviceEventSize);
  ASSERT_TRUE(event);
  // The feed gets an event for the new registration.
  EXPECT_EQ((*event)[3], 0);
  // Unknown devices and 0 change nothing.
  for (std::uint32_t id : {32u, 0u}) ASSERT_TRUE(client.Send(Command(Code::DisconnectDevice, id)));
  EXPECT_EQ(Ask(client, Command(Code::GetDeviceSerial, 31), 12),
            Concat({{'Q', 'o', 'r', 0x11}, Le32(31), Le32(311)}));
  // Only the disconnect of 31 logs a line; ids 32 and 0 log none.
  EXPECT_EQ(broker().CountDebug("Hand disconnect"), 1);
}

TEST_F(CommandsTest, DebugLevelAndBusyMarks) {
  TestSocket first = ConnectClient();
  TestSocket second = ConnectClient();
  TestSocket device = ConnectDevice(12);
  const Bytes one = Frame(1, 12, {'1'});
  const Bytes two = Frame(2, 12, {'2'});
  ASSERT_TRUE(first.Send(one));
  ASSERT_EQ(device.ReceiveExactly(one.size()), one);
  ASSERT_TRUE(second.Send(two));
  // The device is busy for slot 1, so slot 2's frame waits.
  EXPECT_TRUE(device.ReceiveFor(kQuiet).empty());  // busy for slot 1

  // 5 clears the busy marks, so the waiting frame goes out well before the 5000 ms window ends,
  // and leaves the level as it was.
  ASSERT_TRUE(first.Send(Command(Code::SetDebugLevel, ByteSevenParameter(5))));
  // Arriving within 3000 ms, well inside the 5000 ms busy window, shows that the marks were
  // cleared.
  EXPECT_EQ(device.ReceiveExactly(two.size(), 3000ms), two);
  EXPECT_TRUE(broker().WaitForDebug("Sbros Busy"));
  // Level 5 logs no command lines and sets no level.
  EXPECT_EQ(broker().CountDebug("Cmd From:"), 0);
  EXPECT_EQ(broker().CountDebug("Set DbgLevel"), 0);

  // At level 3, the replies sent get logged; the hex that follows is the start of the RegCounts
  // reply to first's next command.
  Order(first, Command(Code::SetDebugLevel, ByteSevenParameter(3)), "Set DbgLevel 3");
  EXPECT_EQ(RegSlot(first), 1);
  EXPECT_TRUE(broker().WaitForDebug("Cmd From: 51 6F 72 0C 00 00 00 00"));
}

TEST_F(CommandsTest, CheckHWReloadsTheWhiteList) {
  TestSocket client = ConnectClient();
  // A refused device gets a 9-byte refusal, and then its connection closes.
  const auto refused = [&](std::uint32_t id, std::uint32_t serial) {
    TestSocket d;
    EXPECT_TRUE(d.Connect(broker().device_port()));
    EXPECT_TRUE(d.Send(BuildDeviceIdPacket({0, id, serial, true})));
    const auto reply = d.ReceiveExactly(9);
    return reply && IsRefusal(reply->data(), reply->size()) && d.ExpectClosed();
  };

  // No list yet: the check stays off.
  Order(client, Command(Code::SetCheckHW, kCheckHWOn), "CheckHW=False");
  EXPECT_TRUE(broker().WaitForDebug("enabl_hw.txt not found!"));
  ConnectDevice(1, 555);

  // The list admits serial 1000 and the range 2000 to 2010, one entry per CRLF line.
  std::ofstream(broker().log_path() + "enabl_hw.txt", std::ios::binary) << "1000\r\n2000-2010\r\n";
  Order(client, Command(Code::SetCheckHW, kCheckHWOn), "CheckHW=True");
  // Serial 555 is on no line of the list, so it is refused; 2005 lies in the range and is
  // admitted.
  EXPECT_TRUE(refused(2, 555));
  ConnectDevice(3, 2005);
  ConnectDevice(4);  // serial 0 is always admitted

  // Any other value switches it off, even 1 in byte 4.
  Order(client, Command(Code::SetCheckHW, 1), "CheckHW=False", 2);
  ConnectDevice(5, 555);
}

TEST_F(CommandsTest, LimitsAndPeriodAreChangedForTheRun) {
  TestSocket client = ConnectClient();
  Order(client, Command(Code::SetLimitExcepts, 4000000000u), "Set LimitExc 4000000000");
  Order(client, Command(Code::SetPeriodTest, 120), "Set PeriodTest 120");
  const auto counters = Ask(client, Command(Code::GetCounters), 32);
  ASSERT_TRUE(counters);
  // Bytes 28 to 31 of the counters hold LimitExcepts.
  EXPECT_EQ(Slice(*counters, 28, 32), Le32(4000000000u));
}

TEST_F(CommandsTest, DelayedHaltRaisesTheExceptionCount) {
  TestSocket client = ConnectClient();
  // A halt with a non-zero parameter is the delayed kind: the broker keeps running.
  Order(client, Command(Code::HaltBroker, 7), "HALT: Ручной отложенный жесткий перезапуск");
  // The line is flushed to the work log at once.
  EXPECT_TRUE(HasLine(broker().ReadLog("qorbroker.log"), "HALT: Ручной отложенный жесткий перезапуск"));
  auto counters = Ask(client, Command(Code::GetCounters), 32);
  ASSERT_TRUE(counters);
  // The exception count becomes LimitExcepts 40 + 1000 = 1040.
  EXPECT_EQ(Slice(*counters, 16, 20), Le32(1040));

  // LimitExcepts + 1000 stops at the largest count instead of wrapping.
  Order(client, Command(Code::SetLimitExcepts, 0xFFFFFF00u), "Set LimitExc");
  // count is 2 because the first HALT line still counts.
  Order(client, Command(Code::HaltBroker, 1), "HALT: Ручной отложенный", 2);
  counters = Ask(client, Command(Code::GetCounters), 32);
  ASSERT_TRUE(counters);
  EXPECT_EQ(Slice(*counters, 16, 20), Le32(0xFFFFFFFFu));
  EXPECT_TRUE(broker().process().Running());
}

// A bytes view of a Windows-1251 text given as UTF-8 in the test.
std::string Cp1251(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(CommandsTest, ExportDevicesWritesTheCsv) {
  TestSocket client = ConnectClient();
  TestSocket a = ConnectDevice(700, 7);
  TestSocket b = ConnectDevice(65);
  ASSERT_TRUE(client.Send(Command(Code::ExportDevices)));
  ASSERT_TRUE(broker().WaitForDebug(".csv"));
  const auto name = ExportFile("");
  ASSERT_TRUE(name);
  EXPECT_TRUE(broker().WaitForDebug(broker().log_path() + *name));
  // The name has the form mmdd_hhnnss.csv, 15 characters long.
  ASSERT_EQ(name->size(), std::string("mmdd_hhnnss.csv").size());
  // The first line is the moment of the file name: dd.mm.yyyy hh:nn:ss.
  const std::string text = ReadBytes(broker().log_path() + *name);
  const std::string& n = *name;
  // The name holds no year, so text bytes 6 to 9 go unchecked.
  const std::string date = n.substr(2, 2) + "." + n.substr(0, 2) + ".";
  const std::string time = n.substr(5, 2) + ":" + n.substr(7, 2) + ":" + n.substr(9, 2);
  ASSERT_GE(text.size(), 21u);
  EXPECT_EQ(text.substr(0, 6), date);
  // Bytes 10 to 20 are a space, hh:nn:ss from the name and CRLF.
  EXPECT_EQ(text.substr(10, 11), " " + time + "\r\n");
  // "Кол-во TARV: 2" in Windows-1251.
  EXPECT_EQ(text.substr(21), Cp1251({0xCA, 0xEE, 0xEB, '-', 0xE2, 0xEE}) + " TARV: 2\r\n\r\n1;65;0\r\n2;700;7\r\n");
}

TEST_F(CommandsTest, ExportConnectionsWritesTheCsv) {
  TestSocket client = ConnectClient();
  TestSocket a = ConnectDevice(700, 7);
  TestSocket b = ConnectDevice(65);
  TestSocket lone;
  ASSERT_TRUE(lone.Connect(broker().device_port()));
  // The line counts all three connections of the device port, the sessionless one included.
  ASSERT_TRUE(WaitForDebugCount("c_GPRS", 3));
  ASSERT_TRUE(client.Send(Command(Code::ExportConnections)));
  ASSERT_TRUE(broker().WaitForDebug(".csv"));
  const auto name = ExportFile("IP_");
  ASSERT_TRUE(name);
  EXPECT_TRUE(broker().WaitForDebug(broker().log_path() + *name));
  const std::string text = ReadBytes(broker().log_path() + *name);
  ASSERT_GE(text.size(), 21u);
  // The first line holds 19 characters before its CRLF.
  EXPECT_EQ(text.substr(19, 2), "\r\n");
  // "Кол-во подключений: 3", then the connections from the last one down.
  EXPECT_EQ(text.substr(21), Cp1251({0xCA, 0xEE, 0xEB, '-', 0xE2, 0xEE, ' ', 0xEF, 0xEE, 0xE4, 0xEA, 0xEB, 0xFE, 0xF7,
                                     0xE5, 0xED, 0xE8, 0xE9}) +
                                 ": 3\r\n\r\n2;127.0.0.1;Cn;DataNil\r\n1;127.0.0.1;Cn;65\r\n0;127.0.0.1;Cn;700\r\n");
  // No .tmp file is left beside the export.
  EXPECT_FALSE(std::filesystem::exists(broker().log_path() + *name + ".tmp"));
}

// Commands that end the broker: a client and a device of a broker run apart from the fixture.
class EndingBroker {
 public:
  // The broker here is its own process, not the fixture's, because these commands end it.
  explicit EndingBroker(BrokerOptions options = {}) : broker(std::move(options)) {
    EXPECT_TRUE(broker.Start());
    EXPECT_TRUE(client.Connect(broker.client_port()));
    EXPECT_TRUE(broker.WaitForDebug("c_client1"));
    EXPECT_TRUE(device.Connect(broker.device_port()));
    // Device 5 identifies without a serial.
    EXPECT_TRUE(device.Send(BuildDeviceIdPacket({0, 5, 0, false})));
    EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize));
  }
  BrokerProcess broker;
  TestSocket client, device;
};

TEST(CommandEnd, HaltAtOnceExitsWithCode1) {
  EndingBroker b;
  ASSERT_TRUE(b.client.Send(Command(Code::HaltBroker, 0)));
  // A halt with parameter 0 ends the process at once with exit code 1.
  EXPECT_EQ(b.broker.process().Wait(5000ms), 1);
  EXPECT_TRUE(HasLine(b.broker.ReadLog("qorbroker.log"), "HALT: Ручной жесткий перезапуск"));
  // The halt writes its line to the work log, but not the Выход line.
  EXPECT_FALSE(HasLine(b.broker.ReadLog("qorbroker.log"), "Выход"));
  EXPECT_TRUE(b.client.ExpectClosed());
}

TEST(CommandEnd, RestartClosesEveryConnection) {
  // The restart follows 10 ms after the request; so soon after the start it halts.
  BrokerOptions options;
  options.extra = {{"TimeScale", "1000"}};
  EndingBroker b(options);
  ASSERT_TRUE(b.client.Send(Command(Code::RestartServers)));
  EXPECT_TRUE(b.client.ExpectClosed());
  EXPECT_TRUE(b.device.ExpectClosed());
  EXPECT_TRUE(b.broker.WaitForDebug("****BeforeNA 1/1  GlExCnt=0"));
  // The restart also ends with exit code 1.
  EXPECT_EQ(b.broker.process().Wait(5000ms), 1);
}

}  // namespace
}  // namespace tarv::testing
