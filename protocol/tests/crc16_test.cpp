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

// Stepping byte by byte gives the whole CRC, and stepping back from a register undoes each step.
TEST(Crc16Modbus, StepsForwardAndBack) {
  const char* check = "123456789";
  std::uint16_t crc = tarv::protocol::kCrc16Init;
  for (int i = 0; i < 9; ++i) crc = tarv::protocol::Crc16Step(crc, static_cast<std::uint8_t>(check[i]));
  EXPECT_EQ(crc, 0x4B37);
  for (unsigned reg = 0; reg < 0x10000; reg += 251)
    for (unsigned byte = 0; byte < 256; byte += 17) {
      const auto r = static_cast<std::uint16_t>(reg);
      const auto b = static_cast<std::uint8_t>(byte);
      ASSERT_EQ(tarv::protocol::Crc16Unstep(tarv::protocol::Crc16Step(r, b), b), r) << reg << " " << byte;
    }
}
