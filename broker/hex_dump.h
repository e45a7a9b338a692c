// Hex dumps of log lines: each byte as a blank and two upper-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarv::broker {

inline void AppendHexDump(std::string& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < size; ++i) {
    out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
}

inline std::string HexDump(const std::uint8_t* data, std::size_t size) {
  std::string out;
  AppendHexDump(out, data, size);
  return out;
}

}  // namespace tarv::broker
