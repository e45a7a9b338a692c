#include "protocol/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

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

// The CRC of any span from the running registers at its ends, also across a span taken out of the middle.
TEST(Crc16Modbus, SpansFromTheRunningRegisters) {
  std::uint8_t block[5000];
  for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 11 + i / 251);
  std::uint16_t run[sizeof block + 1];
  run[0] = 0x1234;  // any register the stream's run reached before
  tarv::protocol::Crc16Run(run[0], block, sizeof block, run + 1);
  const auto span = [&](std::size_t a, std::size_t b) {
    return tarv::protocol::Crc16Rebase(tarv::protocol::kCrc16Init, run[a], run[b], b - a);
  };
  for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 1}, {3, 40}, {100, 2159}, {7, 4999}, {0, 5000}})
    EXPECT_EQ(span(a, b), Crc16Modbus(block + a, b - a)) << a << ".." << b;
  AppendCrc16(block + 10, 50);
  tarv::protocol::Crc16Run(run[0], block, sizeof block, run + 1);
  EXPECT_EQ(span(10, 62), 0);
  // block[10, 30) followed by block[38, 70): the CRC of the 52 bytes without the 8 in between.
  std::uint8_t joined[52];
  std::copy(block + 10, block + 30, joined);
  std::copy(block + 38, block + 70, joined + 20);
  EXPECT_EQ(tarv::protocol::Crc16Rebase(span(10, 30), run[38], run[70], 32), Crc16Modbus(joined, 52));
}
