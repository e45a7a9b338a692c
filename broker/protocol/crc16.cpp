/*
 * Computes the Modbus CRC-16 a byte at a time from a 256-entry table built at compile time, using
 * the reflected polynomial 0xA001 and start value 0xFFFF. AppendCrc16 stores the result after the
 * data, low byte first.
 */
#include "broker/protocol/crc16.h"

#include <array>

namespace tarv::protocol {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}

constexpr auto kTable = MakeTable();
// Two entries are checked at compile time, so a change to the table generator fails the build.
static_assert(kTable[1] == 0xC0C1 && kTable[255] == 0x4040);

}  // namespace

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kTable[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

// The buffer must hold count + 2 bytes, because the two CRC bytes go right after the data.
void AppendCrc16(std::uint8_t* buffer, std::size_t count) {
  const std::uint16_t crc = Crc16Modbus(buffer, count);
  buffer[count] = static_cast<std::uint8_t>(crc);
  buffer[count + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace tarv::protocol
