/*
 * Computes the CRC-32 of a byte string using a 256-entry table built at compile time.
 */
#include "configurator/formats/crc32.h"

#include <array>

namespace tarv::balvik {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Each entry is its byte after eight shift rounds, with the polynomial XORed in whenever the
    // low bit is set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t CalcCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The input byte XORed with crc's low byte indexes the table, and the result is returned without
  // a final XOR.
  for (unsigned char b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace tarv::balvik
