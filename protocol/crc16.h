// CRC-16/MODBUS: init 0xFFFF, reflected polynomial 0xA001, no final XOR, stored low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarv::protocol {

inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

std::uint16_t Crc16Modbus(const std::uint8_t* bytes, std::size_t count);

// The register running on from crc over bytes: registers[k] after bytes[0 .. k].
void Crc16Run(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count, std::uint16_t* registers);
// Where count bytes take the register crc, given that they took the running register from before to after:
// with crc = kCrc16Init the CRC of a span, from the running registers at its two ends, without a walk.
// A span that ends in its good CRC gives 0.
std::uint16_t Crc16Rebase(std::uint16_t crc, std::uint16_t before, std::uint16_t after, std::size_t count);

// Stores the CRC of the first count bytes at buffer[count] (low) and buffer[count + 1] (high).
void AppendCrc16(std::uint8_t* buffer, std::size_t count);

}  // namespace tarv::protocol
