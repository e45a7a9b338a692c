/*
 * Unit tests that fix the byte layouts of broker commands, their replies and the frames the broker
 * builds. They check exact bytes, round trips through the matching parsers, and that every frame
 * ending in a CRC checks to 0 under Crc16Modbus. Devices builds predictable entries, with ids from
 * 1000 and serials i * 3, for the device-list tests. The last tests fix LocalUnixTime, its inverse
 * and the packed version word against known values.
 */
#include "protocol/broker_command.h"

#include <gtest/gtest.h>

#include "protocol/crc16.h"
#include "protocol/transit_frame.h"

namespace tarv::protocol {
namespace {

std::vector<DeviceListEntry> Devices(std::size_t n) {
  std::vector<DeviceListEntry> v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back({static_cast<std::uint32_t>(1000 + i), static_cast<std::uint32_t>(i * 3)});
  return v;
}

TEST(BrokerCommand, BuildAndParse) {
  // ByteSevenParameter(3) puts 3 in bits 24-31, which the little-endian parameter writes to byte
  // 7, leaving bytes 4-6 zero.
  const Bytes c = BuildBrokerCommand(BrokerCommandCode::SetDebugLevel, ByteSevenParameter(3));
  EXPECT_EQ(c, (Bytes{'Q', 'o', 'r', 2, 0, 0, 0, 3}));
  const auto p = ParseBrokerCommand(c.data(), c.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 2);
  EXPECT_EQ(p->parameter, 0x03000000u);
  EXPECT_EQ(ByteSevenParameter(1), kCheckHWOn);

  // One byte short of kCommandSize must fail even though the magic is intact.
  EXPECT_FALSE(ParseBrokerCommand(c.data(), 7));
  Bytes bad = c;
  // 'O' in place of 'o' breaks the magic.
  bad[1] = 'O';
  EXPECT_FALSE(ParseBrokerCommand(bad.data(), bad.size()));
}

struct ListCase {
  std::size_t devices;
  std::vector<std::size_t> part_sizes;
};

TEST(DeviceList, PartSizes) {
  // Each size is 4 header bytes plus 8 per entry, plus a 4-byte trailer once the list needs more
  // than one part. 127 devices give 4 + 1016 = 1020 with no trailer; 128 give a full 1024-byte
  // part and then 4 + 8 + 4 = 16; 0 devices still give one 4-byte part.
  const ListCase cases[] = {
      {0, {4}}, {1, {12}}, {127, {1020}}, {128, {1024, 16}}, {254, {1024, 1024}}, {255, {1024, 1024, 16}},
  };
  for (const auto& c : cases) {
    const auto parts = BuildDeviceListParts(Devices(c.devices));
    std::vector<std::size_t> sizes;
    for (const auto& p : parts) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.part_sizes) << c.devices << " devices";
  }
}

TEST(DeviceList, EmptyListBytes) {
  EXPECT_EQ(BuildDeviceListParts({}).front(), (Bytes{'Q', 'o', 'r', 0}));
}

TEST(DeviceList, TrailersAndEntriesRoundTrip) {
  const auto all = Devices(128);
  const auto parts = BuildDeviceListParts(all);
  ASSERT_EQ(parts.size(), 2u);
  // The trailer is (part << 16) | N.
  EXPECT_EQ(GetU32(&parts[1][12]), (1u << 16) | 128u);
  std::vector<DeviceListEntry> back;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto p = ParseDeviceListPart(parts[i].data(), parts[i].size());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->has_trailer);
    EXPECT_EQ(p->total, 128);
    EXPECT_EQ(p->part, i);
    back.insert(back.end(), p->entries.begin(), p->entries.end());
  }
  EXPECT_EQ(back, all);

  const auto single = BuildDeviceListParts(Devices(127)).front();
  const auto p = ParseDeviceListPart(single.data(), single.size());
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_trailer);
  EXPECT_EQ(p->entries.size(), 127u);
  // A length that fits neither form is rejected, because the parser decides from the length alone
  // whether a trailer follows.
  EXPECT_FALSE(ParseDeviceListPart(single.data(), single.size() - 1));
}

TEST(Replies, StatsLayoutAndRoundTrip) {
  const BrokerStatsReply r{3, 9, 0x1234, kBrokerVersion, 100, 200, 2, 50};
  const Bytes b = BuildStatsReply(r);
  ASSERT_EQ(b.size(), kStatsReplySize);
  // Byte 3 carries 5, the GetStats code, just as the counters reply carries 7 and the RegCounts
  // reply 12.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{'Q', 'o', 'r', 5}));
  EXPECT_EQ(GetU16(&b[12]), 0x1234);
  EXPECT_EQ(GetU16(&b[14]), 0x2945);
  EXPECT_EQ(GetU32(&b[28]), 50u);
  EXPECT_EQ(ParseStatsReply(b.data(), b.size()), r);
}

TEST(Replies, CountersPackRestartCountAndReason) {
  BrokerCountersReply r;
  r.client_connections = 1;
  r.device_connections = 2;
  r.devices = 2;
  r.exceptions = 7;
  r.last_restart_time = 99;
  r.restart_count = 0x123456;
  r.restart_reason = static_cast<std::uint8_t>(RestartReason::Command);
  r.limit_excepts = 1000;
  const Bytes b = BuildCountersReply(r);
  ASSERT_EQ(b.size(), kCountersReplySize);
  EXPECT_EQ(b[3], 7);
  // The low 24 bits of restart_count go low byte first into bytes 24-26 and the reason (Command,
  // 3) into byte 27, so 0x123456 is sent as 56 34 12 03.
  EXPECT_EQ((Bytes{b[24], b[25], b[26], b[27]}), (Bytes{0x56, 0x34, 0x12, 3}));
  EXPECT_EQ(ParseCountersReply(b.data(), b.size()), r);
}

TEST(Replies, RegCountsAndDeviceSerial) {
  const RegCountsReply rc{4, 0xAB, 65535, 70000};
  const Bytes b = BuildRegCountsReply(rc);
  // since_test 65535 is sent as FF FF, and total 70000 (0x11170) as 70 11 01 00.
  EXPECT_EQ(b, (Bytes{'Q', 'o', 'r', 12, 4, 0xAB, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
  EXPECT_EQ(ParseRegCountsReply(b.data(), b.size()), rc);

  const Bytes found = BuildDeviceSerialReply({true, 42, 777});
  EXPECT_EQ(found[3], 0x11);
  EXPECT_EQ(GetU32(&found[8]), 777u);
  const Bytes missing = BuildDeviceSerialReply({false, 42, 777});
  // A not-found reply keeps only the id; bytes 8-11 are zero even though serial 777 was passed.
  EXPECT_EQ(missing, (Bytes{'Q', 'o', 'r', 0x91, 42, 0, 0, 0, 0, 0, 0, 0}));
  const auto p = ParseDeviceSerialReply(missing.data(), missing.size());
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->found);
  EXPECT_EQ(p->device_id, 42u);
}

TEST(NotFoundFrame, CopiesHeaderAndFlagsClass) {
  for (const FrameClass cls : {FrameClass::A, FrameClass::B}) {
    const Bytes f = BuildTransitFrame({0x01, cls, 0x0A0B0C0D, 3, 5, {1, 2, 3, 4}});
    const Bytes nf = BuildNotFoundFrame(f.data());
    ASSERT_EQ(nf.size(), 12u);
    EXPECT_EQ(nf[0], 0x01);
    // Byte 1 comes back with 0x80 added, giving 0xC1 for class A and 0xC2 for class B.
    EXPECT_EQ(nf[1], cls == FrameClass::A ? 0xC1 : 0xC2);
    EXPECT_EQ(GetU32(&nf[2]), 0x0A0B0C0Du);
    // Bytes 6 and 7 are not copied from the frame, so they stay zero.
    EXPECT_EQ(GetU16(&nf[6]), 0);
    EXPECT_EQ(nf[8], 3);
    EXPECT_EQ(nf[9], 5);
    // A correct trailing CRC makes the CRC of all 12 bytes come out as 0.
    EXPECT_EQ(Crc16Modbus(nf.data(), 12), 0);
  }
}

TEST(ExStatRequest, Layout) {
  const Bytes r = BuildExStatRequest(0xFF, 0x01020304);
  ASSERT_EQ(r.size(), kExStatRequestSize);
  // The device id 0x01020304 fills bytes 2-5 low byte first, followed by 1, 0, 0, 0 and
  // kExStatRequestCode at byte 10.
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 11), (Bytes{0xFF, 0x42, 4, 3, 2, 1, 1, 0, 0, 0, 0x02}));
  EXPECT_EQ(Crc16Modbus(r.data(), r.size()), 0);
  EXPECT_TRUE(IsClientFrame(r.data(), r.size()));
}

struct MeterCase {
  LocalDateTime time;
  std::uint8_t day, month, year, hour, minute, second;
};

TEST(MeterTimeSync, MessageFields) {
  // The date and time are written as BCD digits, so 31.12.2026 becomes 0x31 0x12 0x26. The seconds
  // come out three ahead, capped at 59: 30 gives 0x33, while 56 and 58 both give 0x59.
  const MeterCase cases[] = {
      {{2026, 12, 31, 23, 59, 58}, 0x31, 0x12, 0x26, 0x23, 0x59, 0x59},
      {{2021, 3, 7, 10, 20, 30}, 0x07, 0x03, 0x21, 0x10, 0x20, 0x33},
      {{2005, 1, 1, 0, 0, 56}, 0x01, 0x01, 0x05, 0x00, 0x00, 0x59},
  };
  for (const auto& c : cases) {
    const auto m = BuildMeterTimeMessage(c.time);
    // Byte 4 is 0x26 in every case, whatever the date.
    EXPECT_EQ(m[4], 0x26);
    EXPECT_EQ(m[5], 0);
    EXPECT_EQ(m[6], 0);
    EXPECT_EQ((Bytes{m[7], m[8], m[9], m[10], m[11], m[12], m[13]}),
              (Bytes{c.day, c.month, c.year, c.hour, c.minute, c.second, 0}));
    std::uint8_t x = 0, sum = 0;
    // Byte 14 must be the XOR and byte 15 the sum modulo 256 of bytes 0-13.
    for (int i = 0; i < 14; ++i) {
      x ^= m[i];
      sum = static_cast<std::uint8_t>(sum + m[i]);
    }
    EXPECT_EQ(m[14], x);
    EXPECT_EQ(m[15], sum);
  }
}

TEST(MeterTimeSync, FrameLayout) {
  const LocalDateTime t{2026, 12, 15, 10, 20, 30};
  const Bytes f = BuildMeterTimeSyncFrame(555, t);
  ASSERT_EQ(f.size(), kMeterTimeSyncSize);
  // Device id 555 (0x22B) fills bytes 2-5 as 2B 02 00 00, and byte 6 holds 16, the message length;
  // 10 header bytes, 16 message bytes and a 2-byte CRC make 28.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 10), (Bytes{0xFF, 0x41, 0x2B, 0x02, 0, 0, 16, 0, 0, 2}));
  const auto m = BuildMeterTimeMessage(t);
  EXPECT_TRUE(std::equal(m.begin(), m.end(), f.begin() + 10));
  EXPECT_EQ(Crc16Modbus(f.data(), f.size()), 0);
}

TEST(LocalTime, UnixTimeIgnoresTimeZone) {
  EXPECT_EQ(LocalUnixTime({1970, 1, 1, 0, 0, 0}), 0u);
  // The value treats 12:00 local time as 12:00 UTC, so the result does not depend on the test
  // machine's time zone.
  EXPECT_EQ(LocalUnixTime({2020, 10, 5, 12, 0, 0}), 1601899200u);
  EXPECT_EQ(LocalUnixTime({1970, 1, 1, 0, 0, 0, 501}), 1u);
  EXPECT_EQ(LocalUnixTime({1970, 1, 1, 0, 0, 0, 499}), 0u);
  const auto back = FromLocalUnixTime(1601899200u);
  EXPECT_EQ(FormatDateTime(back), "05.10.2020 12:00:00");
}

TEST(BrokerVersion, Decodes) {
  // 0x2945 splits into bits 9-15 = 20 (2020), bits 5-8 = 10 and bits 0-4 = 5.
  const VersionDate v = UnpackVersion(kBrokerVersion);
  EXPECT_EQ(v.year, 2020);
  EXPECT_EQ(v.month, 10);
  EXPECT_EQ(v.day, 5);
  EXPECT_EQ(PackVersion(2020, 10, 5), 0x2945);
}

}  // namespace
}  // namespace tarv::protocol
