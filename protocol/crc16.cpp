#include "protocol/crc16.h"

#include <array>
#include <vector>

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

// The register is linear in itself and the bytes, so count zero bytes move it by a fixed linear map, kept as
// the images of each of its four nibbles; spans of up to kMaxZeros bytes (a frame and an identification)
// are looked up, longer ones go in such steps.
constexpr std::size_t kMaxZeros = 2112;
using Nibbles = std::array<std::array<std::uint16_t, 16>, 4>;

const std::vector<Nibbles>& ZeroMaps() {
  static const std::vector<Nibbles> maps = [] {
    std::vector<Nibbles> m(kMaxZeros + 1);
    std::array<std::uint16_t, 16> bits;  // the images of the register's bits after n zero bytes
    for (unsigned k = 0; k < 16; ++k) bits[k] = static_cast<std::uint16_t>(1u << k);
    for (std::size_t n = 0; n <= kMaxZeros; ++n) {
      for (unsigned j = 0; j < 4; ++j)
        for (unsigned v = 0; v < 16; ++v) {
          std::uint16_t out = 0;
          for (unsigned b = 0; b < 4; ++b)
            if (v >> b & 1) out ^= bits[4 * j + b];
          m[n][j][v] = out;
        }
      for (auto& r : bits) r = static_cast<std::uint16_t>((r >> 8) ^ kTables[0][r & 0xFF]);
    }
    return m;
  }();
  return maps;
}

std::uint16_t AfterZeros(std::uint16_t crc, std::size_t count) {
  const auto& maps = ZeroMaps();
  for (;;) {
    const Nibbles& m = maps[count < kMaxZeros ? count : kMaxZeros];
    crc = static_cast<std::uint16_t>(m[0][crc & 15] ^ m[1][crc >> 4 & 15] ^ m[2][crc >> 8 & 15] ^ m[3][crc >> 12]);
    if (count <= kMaxZeros) return crc;
    count -= kMaxZeros;
  }
}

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

void Crc16Run(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers) {
  const auto& t = kTables[0];
  for (std::size_t k = 0; k < count; ++k) registers[k] = crc = static_cast<std::uint16_t>((crc >> 8) ^ t[(crc ^ bytes[k]) & 0xFF]);
}

std::uint16_t Crc16Rebase(std::uint16_t crc, std::uint16_t before, std::uint16_t after, std::size_t count) {
  return static_cast<std::uint16_t>(after ^ AfterZeros(static_cast<std::uint16_t>(before ^ crc), count));
}

void AppendCrc16(std::uint8_t* buffer, std::size_t count) {
  const std::uint16_t crc = Crc16Modbus(buffer, count);
  buffer[count] = static_cast<std::uint8_t>(crc);
  buffer[count + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace tarv::protocol
