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

}  // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0xFFFF;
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

void AppendCrc16(std::uint8_t* buffer, std::size_t count) {
  const std::uint16_t crc = Crc16Modbus(buffer, count);
  buffer[count] = static_cast<std::uint8_t>(crc);
  buffer[count + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace tarv::protocol
