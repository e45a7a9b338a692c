// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final XOR, stored low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarv::protocol {

inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count);

// The register after each of the first k bytes, from kCrc16Init: registers[k] for k = 0 .. count.
void Crc16Ahead(const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers);
// The register runs backwards too: registers[k] is the one from which bytes k .. count end at 0, that is in a
// good CRC when they end with one; registers[count] is 0.
void Crc16Back(const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers);

// Stores the CRC of the first count bytes at buffer[count] (low) and buffer[count + 1] (high).
void AppendCrc16(std::uint8_t* buffer, std::size_t count);

}  // namespace tarv::protocol
