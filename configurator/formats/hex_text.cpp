/*
 * Small readers and writers for console replies: trimming, single hex digits and digit pairs,
 * upper-case byte output and bounded decimal numbers, each reporting bad input as -1 or an empty
 * optional.
 */
#include "configurator/formats/hex_text.h"

namespace tarv::balvik {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view TrimReply(std::string_view text) {
  // Bytes up to 0x20, NUL and CR LF included, count as blank; the unsigned cast keeps bytes from
  // 0x80 up as text.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint8_t> HexPair(std::string_view text, std::size_t at) {
  // Needs two characters starting at at, so an empty text, or at on the last character, gives
  // nothing.
  if (at + 2 > text.size()) return std::nullopt;
  const int hi = HexDigit(text[at]), lo = HexDigit(text[at + 1]);
  if (hi < 0 || lo < 0) return std::nullopt;
  // For example "7F" gives 7 * 16 + 15 = 127.
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::string HexByte(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

std::optional<std::uint64_t> DecimalNumber(std::string_view text, std::uint64_t max) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so n cannot overflow in the loop.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    // No sign or blank is accepted; leading zeros are, so "007" reads as 7.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

}  // namespace tarv::balvik
