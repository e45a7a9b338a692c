#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tarv::protocol::AppendCrc16;
using tarv::protocol::Crc16Modbus;

TEST(Crc16Modbus, KnownValues) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Crc16Modbus(abc, 3), 0x5749);
  EXPECT_EQ(Crc16Modbus(abc, 0), 0xFFFF);
  const char* check = "123456789";
  EXPECT_EQ(Crc16Modbus(reinterpret_cast<const std::uint8_t*>(check), 9), 0x4B37);
}

TEST(Crc16Modbus, AppendedCrcChecksToZero) {
  std::uint8_t buf[5] = {'a', 'b', 'c', 0, 0};
  AppendCrc16(buf, 3);
  EXPECT_EQ(buf[3], 0x49);
  EXPECT_EQ(buf[4], 0x57);
  EXPECT_EQ(Crc16Modbus(buf, 5), 0);
}

// The registers ahead end in the whole CRC; those back start, for a block that ends in its good CRC, where
// the CRC starts, and each pair meets at every point.
TEST(Crc16Modbus, RegistersAheadAndBack) {
  std::uint8_t block[40];
  for (int i = 0; i < 38; ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 11);
  AppendCrc16(block, 38);
  std::uint16_t ahead[41], back[41];
  tarv::protocol::Crc16Ahead(block, 40, ahead);
  tarv::protocol::Crc16Back(block, 40, back);
  EXPECT_EQ(ahead[38], Crc16Modbus(block, 38));
  EXPECT_EQ(ahead[40], 0);
  EXPECT_EQ(back[0], tarv::protocol::kCrc16Init);
  for (int k = 0; k <= 40; ++k) EXPECT_EQ(ahead[k], back[k]) << k;
  block[5] ^= 1;
  tarv::protocol::Crc16Back(block, 40, back);
  EXPECT_NE(back[0], tarv::protocol::kCrc16Init);
  EXPECT_EQ(back[6], ahead[6]);
}
