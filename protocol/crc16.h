// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final XOR, stored low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarv::protocol {

inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count);

// The CRC register after one more byte, and the register before a byte that gave after: the register runs
// backwards too, so whether bytes after a point end in a good CRC is known from the end.
std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte);
std::uint16_t Crc16Unstep(std::uint16_t after, std::uint8_t byte);

// Stores the CRC of the first count bytes at buffer[count] (low) and buffer[count + 1] (high).
void AppendCrc16(std::uint8_t* buffer, std::size_t count);

}  // namespace tarv::protocol
