// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final XOR, stored low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarv::protocol {

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count);

// Stores the CRC of the first count bytes at buffer[count] (low) and buffer[count + 1] (high).
void AppendCrc16(std::uint8_t* buffer, std::size_t count);

}  // namespace tarv::protocol
