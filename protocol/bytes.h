// Little-endian field access for the wire formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarv::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads two bytes, low byte first, so {0x34, 0x12} gives 0x1234; no length is checked, so p must
// have two readable bytes.
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  // Each byte is widened to 32 bits before it is shifted, so the top byte lands in bits 24-31.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  // Writes v low byte first into p[0..3], so 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// "Qor": the magic of every broker command, reply and device packet.
inline constexpr std::uint8_t kMagic[3] = {0x51, 0x6F, 0x72};

inline bool HasMagic(const std::uint8_t* p, std::size_t length) {
  // The length test comes first, so a block shorter than three bytes is never read past its end.
  return length >= 3 && p[0] == kMagic[0] && p[1] == kMagic[1] && p[2] == kMagic[2];
}

}  // namespace tarv::protocol
