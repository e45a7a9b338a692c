// The device's three state registers as "CONTROL=", "STATE=" and "ERROR=" texts show them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::balvik {

enum class Register { Control, State, Error };
inline constexpr std::array<Register, 3> kRegisters = {Register::Control, Register::State, Register::Error};

// Bit names, bit 0 first, of the lists clCONTROL, clSTATE, clERROR.
const std::array<const char*, 16>& RegisterBitNames(Register r);

struct RegisterValue {
  std::uint32_t value = 0;  // bit k checks item k
  std::string caption;      // "STATE=0x" and the characters taken
};

// The registers named in text; a name that does not occur gives nothing. After the first occurrence of
// a name, 4 characters are taken (state_chars for "STATE=", trimmed before they are read) and read as hex,
// 0 when they are not hex.
struct RegisterValues {
  std::optional<RegisterValue> control, state, error;
  const std::optional<RegisterValue>& of(Register r) const {
    return r == Register::Control ? control : r == Register::State ? state : error;
  }
};
RegisterValues ParseRegisters(std::string_view text, std::size_t state_chars = 4);

}  // namespace tarv::balvik
