/*
 * Checks the transit frame helpers against hand-made blocks. It covers the whole-frame test for
 * client reads, the looser frame-start test for device data, rewriting the client slot along with
 * its CRC, the built byte layout, parse round trips including the NotFound flag, and the baud
 * index lookup.
 */
#include "protocol/transit_frame.h"

#include <gtest/gtest.h>

#include "protocol/crc16.h"

namespace tarv::protocol {
namespace {

// A block of the given length whose class byte, declared length and baud index are set.
Bytes Block(std::size_t length, std::uint8_t cls, std::uint16_t declared, std::uint8_t baud = 2) {
  // Each field is written only when the block is long enough to hold it, so short blocks simply
  // lose it; the declared length goes low byte first into bytes 6-7.
  Bytes b(length, 0);
  if (length > 1) b[1] = cls;
  if (length > 7) PutU16(&b[6], declared);
  if (length > 9) b[9] = baud;
  return b;
}

struct ClientCase {
  const char* name;
  std::size_t length;
  std::uint8_t cls;
  std::uint16_t declared;
  bool frame;
};

TEST(IsClientFrame, Table) {
  // A client frame needs declared + 12 == length exactly. 14 bytes declaring 3 would need 15, and
  // 0xFFFE + 12 does not wrap back to 10. For the cut read, 2037 + 12 = 2049 is one more than
  // kMaxReadBlock.
  const ClientCase cases[] = {
      {"empty A frame", 12, 0x41, 0, true},
      {"class B", 13, 0x42, 1, true},
      {"largest client frame", kMaxReadBlock, 0x41, kMaxClientPayload, true},
      {"14 bytes declaring 3", 14, 0x41, 3, false},
      {"10 bytes declaring 0", 10, 0x41, 0, false},
      {"10 bytes declaring wrapped -2", 10, 0x41, 0xFFFE, false},
      {"11 bytes declaring 0", 11, 0x41, 0, false},
      {"echoed NotFoundFrame C1", 12, 0xC1, 0, false},
      {"echoed NotFoundFrame C2", 12, 0xC2, 0, false},
      {"lower-case a", 12, 0x61, 0, false},
      {"cut 2049-byte read", kMaxReadBlock, 0x41, 2037, false},
  };
  for (const auto& c : cases) {
    const Bytes b = Block(c.length, c.cls, c.declared);
    EXPECT_EQ(IsClientFrame(b.data(), b.size()), c.frame) << c.name;
  }
}

struct DeviceCase {
  const char* name;
  std::size_t length;
  std::uint8_t cls;
  std::uint16_t declared;
  std::uint8_t baud;
  bool start;
};

TEST(IsDeviceFrameStart, Table) {
  // Only the start is checked, so 600 bytes declaring 1000 passes. Declared 2048 is 0x0800, which
  // puts 8 in byte 7 and is refused.
  const DeviceCase cases[] = {
      {"whole frame", 12, 0x41, 0, 0, true},
      {"frame start, more to come", 600, 0x41, 1000, 6, true},
      {"several frames", 50, 0x42, 8, 2, true},
      {"largest declared payload", 12, 0x41, 2047, 2, true},
      {"baud index 7", 12, 0x41, 0, 7, false},
      {"declared 2048 (byte 7 = 8)", 12, 0x41, 2048, 2, false},
      {"11 bytes", 11, 0x41, 0, 2, false},
      {"class C1", 12, 0xC1, 0, 2, false},
      {"text TRUE padded", 12, 'T', 0, 2, false},
  };
  for (const auto& c : cases) {
    const Bytes b = Block(c.length, c.cls, c.declared, c.baud);
    EXPECT_EQ(IsDeviceFrameStart(b.data(), b.size()), c.start) << c.name;
  }
}

TEST(StampClientSlot, RewritesSlotAndCrc) {
  Bytes f = BuildTransitFrame({0x01, FrameClass::A, 77, 3, 2, {'a', 'b', 'c'}});
  // Slot 1 becomes 5, so byte 0 changes and the CRC has to be computed again.
  StampClientSlot(f.data(), f.size(), 5);
  EXPECT_EQ(f[0], 5);
  EXPECT_TRUE(HasValidCrc(f.data(), f.size()));
  const std::uint16_t crc = Crc16Modbus(f.data(), f.size() - 2);
  // The CRC over all bytes but the last two is stored low byte first.
  EXPECT_EQ(f[f.size() - 2], crc & 0xFF);
  EXPECT_EQ(f[f.size() - 1], crc >> 8);
}

TEST(StampClientSlot, SameSlotKeepsEvenAWrongCrc) {
  Bytes f = BuildTransitFrame({0x01, FrameClass::A, 77, 3, 2, {'x'}});
  // The CRC is spoiled; stamping the same slot returns early, so it stays spoiled.
  f[f.size() - 1] ^= 0x5A;
  const Bytes before = f;
  StampClientSlot(f.data(), f.size(), 1);
  EXPECT_EQ(f, before);
}

TEST(StampClientSlot, OtherSlotRepairsAWrongCrc) {
  Bytes f = BuildTransitFrame({0x01, FrameClass::B, 9, 0, 0, {1, 2}});
  f[f.size() - 2] ^= 0xFF;
  // A different slot rewrites the CRC from the bytes themselves, which also repairs the spoiled
  // one.
  StampClientSlot(f.data(), f.size(), 200);
  EXPECT_EQ(f[0], 200);
  EXPECT_TRUE(HasValidCrc(f.data(), f.size()));
}

TEST(TransitFrame, BuildLayout) {
  const Bytes f = BuildTransitFrame({7, FrameClass::B, 0x04030201, 3, 6, {0xAA, 0xBB}});
  ASSERT_EQ(f.size(), 14u);
  // Device ID 0x04030201 is stored as 01 02 03 04, and the payload length 2 as 02 00.
  const Bytes head = {7, 0x42, 0x01, 0x02, 0x03, 0x04, 0x02, 0x00, 3, 6, 0xAA, 0xBB};
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), head);
  EXPECT_EQ(Crc16Modbus(f.data(), f.size()), 0);
  EXPECT_TRUE(IsClientFrame(f.data(), f.size()));
  EXPECT_TRUE(IsDeviceFrameStart(f.data(), f.size()));
}

TEST(TransitFrame, ParseRoundTripAndRejects) {
  const Bytes payload(300, 0x5C);
  const Bytes f = BuildTransitFrame({9, FrameClass::A, 123456, 1, 4, payload});
  const auto p = ParseTransitFrame(f.data(), f.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->slot, 9);
  EXPECT_EQ(p->frame_class, FrameClass::A);
  EXPECT_EQ(p->device_id, 123456u);
  EXPECT_EQ(p->port, 1);
  EXPECT_EQ(p->baud_index, 4);
  EXPECT_EQ(p->payload, payload);

  // One byte short breaks the declared length; 11 bytes is below the 12-byte minimum.
  EXPECT_FALSE(ParseTransitFrame(f.data(), f.size() - 1));
  EXPECT_FALSE(ParseTransitFrame(f.data(), 11));
  Bytes wrong_class = f;
  wrong_class[1] = 0x43;
  EXPECT_FALSE(ParseTransitFrame(wrong_class.data(), wrong_class.size()));
}

TEST(TransitFrame, ParseNotFoundClass) {
  Bytes f = BuildTransitFrame({1, FrameClass::B, 5, 0, 0, {}});
  // 0xC2 is class B with the 0x80 flag; the CRC is redone over the 10 header bytes, since the
  // payload is empty.
  f[1] = 0xC2;
  AppendCrc16(f.data(), 10);
  const auto p = ParseTransitFrame(f.data(), f.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->frame_class, FrameClass::B);
  EXPECT_TRUE(p->not_found);
  // The parse keeps the flag, so building again gives the same bytes.
  EXPECT_EQ(BuildTransitFrame(*p), f);
  EXPECT_FALSE(ParseTransitFrame(BuildTransitFrame({1, FrameClass::B, 5, 0, 0, {}}).data(), 12)->not_found);
}

TEST(BaudIndexOf, KnownAndUnknownRates) {
  // Indexes are positions in kBaudRates; 14400 is not one of the rates.
  EXPECT_EQ(BaudIndexOf(2400), 0);
  EXPECT_EQ(BaudIndexOf(9600), 2);
  EXPECT_EQ(BaudIndexOf(115200), 6);
  EXPECT_FALSE(BaudIndexOf(14400));
}

}  // namespace
}  // namespace tarv::protocol
