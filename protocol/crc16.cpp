#include "protocol/crc16.h"

#include <array>

namespace tarv::protocol {
namespace {

// kTables[0] is the published CRC-16/MODBUS table; kTables[k] advances a byte k further, so that eight
// bytes are taken per step.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    t[0][i] = static_cast<std::uint16_t>(v);
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == 0xC0C1 && kTables[0][255] == 0x4040);

// The table entry whose high byte is h: each high byte occurs once.
constexpr std::array<std::uint8_t, 256> MakeByHigh() {
  std::array<std::uint8_t, 256> by_high{};
  for (unsigned i = 0; i < 256; ++i) by_high[kTables[0][i] >> 8] = static_cast<std::uint8_t>(i);
  return by_high;
}

constexpr std::array<std::uint8_t, 256> kByHigh = MakeByHigh();

constexpr bool HighBytesDiffer() {
  for (unsigned h = 0; h < 256; ++h)
    if (kTables[0][kByHigh[h]] >> 8 != h) return false;
  return true;
}
static_assert(HighBytesDiffer());

}  // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = kCrc16Init;
  const auto& t = kTables;
  for (; count >= 8; count -= 8, bytes += 8) {
    const unsigned lo = (crc ^ bytes[0]) & 0xFF;
    const unsigned hi = ((crc >> 8) ^ bytes[1]) & 0xFF;
    crc = static_cast<std::uint16_t>(t[7][lo] ^ t[6][hi] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^
                                     t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
  }
  for (; count > 0; --count, ++bytes) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
  return crc;
}

void Crc16Ahead(const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers) {
  const auto& t = kTables[0];
  std::uint16_t crc = kCrc16Init;
  registers[0] = crc;
  for (std::size_t k = 0; k < count; ++k) registers[k + 1] = crc = static_cast<std::uint16_t>((crc >> 8) ^ t[(crc ^ bytes[k]) & 0xFF]);
}

void Crc16Back(const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers) {
  const auto& t = kTables[0];
  std::uint16_t after = 0;
  registers[count] = after;
  for (std::size_t k = count; k-- > 0;) {
    // The step: after = (crc >> 8) ^ t[i] with i = (crc ^ byte) & 0xFF; t[i]'s high byte tells i.
    const std::uint8_t i = kByHigh[after >> 8];
    registers[k] = after = static_cast<std::uint16_t>(((after ^ t[i]) & 0xFF) << 8 | (i ^ bytes[k]));
  }
}

void AppendCrc16(std::uint8_t* buffer, std::size_t count) {
  const std::uint16_t crc = Crc16Modbus(buffer, count);
  buffer[count] = static_cast<std::uint8_t>(crc);
  buffer[count + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace tarv::protocol
