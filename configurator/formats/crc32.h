// The CRC-32 that closes a state file.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarv::balvik {

// Reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, no final XOR ("abc" gives 0xCADBBE3D).
std::uint32_t CalcCrc32(std::string_view bytes);

}  // namespace tarv::balvik
