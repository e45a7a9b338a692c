/*
 * Tests the "Qor" device packets: the device ID packet in its 8- and 12-byte forms, the contact
 * record, the time reply, the refusal, the device event and the text answer to a ping. The
 * expected byte lists show each multi-byte number written low byte first, right after the three
 * magic bytes.
 */
#include "protocol/device_packets.h"

#include <gtest/gtest.h>

namespace tarv::protocol {
namespace {

// Views the string's own bytes with no copy, so the string must outlive the pointer.
const std::uint8_t* U8(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(DeviceIdPacket, BuildBothForms) {
  // 0x01020304 comes out as 4, 3, 2, 1; with has_serial true the serial adds four more bytes,
  // giving 12.
  EXPECT_EQ(BuildDeviceIdPacket({5, 0x01020304, 0x0A0B0C0D, true}),
            (Bytes{'Q', 'o', 'r', 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
  // With has_serial false the serial 999 is not written at all and the packet stops at 8 bytes.
  EXPECT_EQ(BuildDeviceIdPacket({0, 77, 999, false}), (Bytes{'Q', 'o', 'r', 0, 77, 0, 0, 0}));
}

TEST(DeviceIdPacket, ParseOnlyEightOrTwelveBytesWithMagic) {
  Bytes twelve = BuildDeviceIdPacket({16, 300, 400, true});
  auto p = ParseDeviceIdPacket(twelve.data(), twelve.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id_state, 16);
  EXPECT_EQ(p->device_id, 300u);
  EXPECT_EQ(p->factory_serial, 400u);
  EXPECT_TRUE(p->has_serial);

  // Only the first 8 bytes of the 12-byte packet give the short form, with factory_serial left at
  // 0.
  p = ParseDeviceIdPacket(twelve.data(), 8);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_serial);
  EXPECT_EQ(p->factory_serial, 0u);

  for (std::size_t length : {0u, 3u, 7u, 9u, 10u, 11u, 13u})
    EXPECT_FALSE(ParseDeviceIdPacket(Bytes(16, 'Q').data(), length)) << length;
  twelve.resize(16);
  // Even with the magic intact, lengths 9 to 11 and 13 are refused: only exactly 8 or 12 bytes
  // parse.
  for (std::size_t length : {9u, 10u, 11u, 13u}) EXPECT_FALSE(ParseDeviceIdPacket(twelve.data(), length)) << length;
  twelve[2] = 'R';
  EXPECT_FALSE(ParseDeviceIdPacket(twelve.data(), 12));
}

TEST(ContactRecord, AlwaysTwelveBytes) {
  // The record is 12 bytes either way; with the flag false the value 1234 is left out and bytes
  // 8-11 stay 0, and with it true 0x0102 lands at byte 8 as 2, 1.
  EXPECT_EQ(BuildContactRecord({3, 9, 1234, false}), (Bytes{'Q', 'o', 'r', 3, 9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(BuildContactRecord({5, 9, 0x0102, true}), (Bytes{'Q', 'o', 'r', 5, 9, 0, 0, 0, 2, 1, 0, 0}));
}

TEST(TimeReply, LayoutAndParse) {
  const LocalDateTime t{2026, 12, 15, 19, 40, 7};
  const Bytes r = BuildTimeReply(t);
  // Day, month, year as its last two digits (2026 gives 26), then hour, minute, second; parsing
  // turns 26 back into 2026.
  EXPECT_EQ(r, (Bytes{'Q', 'o', 'r', 15, 12, 26, 19, 40, 7}));
  const auto back = ParseTimeReply(r.data(), r.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(FormatDateTime(*back), "15.12.2026 19:40:07");
  EXPECT_FALSE(ParseTimeReply(r.data(), 8));
}

TEST(Refusal, IsNineBytesQorAndZeros) {
  const Bytes r = BuildRefusal();
  EXPECT_EQ(r, (Bytes{'Q', 'o', 'r', 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(IsRefusal(r.data(), r.size()));
  // Nine bytes like a time reply, but the zeros do not parse as a time.
  EXPECT_FALSE(ParseTimeReply(r.data(), r.size()));
  const Bytes t = BuildTimeReply({2026, 1, 1, 0, 0, 0});
  EXPECT_FALSE(IsRefusal(t.data(), t.size()));
  EXPECT_FALSE(IsRefusal(r.data(), 8));
}

TEST(DeviceEvent, BuildAndParse) {
  const Bytes e = BuildDeviceEvent({DeviceEventCode::Reregistered, 0x11223344, 5});
  EXPECT_EQ(e, (Bytes{'Q', 'o', 'r', 2, 0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0}));
  const auto p = ParseDeviceEvent(e.data(), e.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, DeviceEventCode::Reregistered);
  EXPECT_EQ(p->device_id, 0x11223344u);
  EXPECT_EQ(p->factory_serial, 5u);
  Bytes unknown = e;
  unknown[3] = 3;
  EXPECT_FALSE(ParseDeviceEvent(unknown.data(), unknown.size()));
}

TEST(DevicePingAnswer, Table) {
  struct Case {
    std::string_view text;
    bool answer;
  };
  // An answer is exactly "T" plus 3 bytes or "F" plus 4 bytes, case-sensitive: "TRUE\r" is 5 bytes
  // starting with T, and "FALS" is 4 bytes starting with F, so both fail.
  const Case cases[] = {{"TRUE", true}, {"FALSE", true}, {"Txyz", true}, {"Fxyzw", true},
                        {"TRUE\r", false}, {"FALS", false}, {"true", false}, {"T", false}};
  for (const auto& c : cases) EXPECT_EQ(IsDevicePingAnswer(U8(c.text), c.text.size()), c.answer) << c.text;
  EXPECT_EQ(kDevicePing, "modem_con");
}

}  // namespace
}  // namespace tarv::protocol
