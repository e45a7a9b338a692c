// Hex digit pairs and decimal numbers in console replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::balvik {

// Without leading and trailing blanks and control characters.
std::string_view TrimReply(std::string_view text);

// 0..15 for a hex digit, -1 otherwise.
int HexDigit(char c);

// The byte that two hex digits at text[at] give; nothing when they are not two hex digits.
std::optional<std::uint8_t> HexPair(std::string_view text, std::size_t at);

// Two upper-case hex digits.
std::string HexByte(std::uint8_t b);

// The whole text as a decimal number of at most max; nothing when it is not one.
std::optional<std::uint64_t> DecimalNumber(std::string_view text, std::uint64_t max);

}  // namespace tarv::balvik
