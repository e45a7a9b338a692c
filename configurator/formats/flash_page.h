// One flash page as the flash tool moves it: the first 512 bytes, in 8 blocks of 64.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::balvik {

inline constexpr int kFlashPages = 4096;
inline constexpr int kPageFileBytes = 512;
inline constexpr int kPageBlockBytes = 64;
inline constexpr int kPageBlocks = kPageFileBytes / kPageBlockBytes;

using PageBlock = std::array<std::uint8_t, kPageBlockBytes>;

// A page number typed by the user: a whole number 0..4095 (blanks around it allowed).
std::optional<int> ParsePageNumber(std::string_view text);

// A "PAGEREAD" reply with "PAGECOUNT 64": after trimming exactly 128 hex digits.
std::optional<PageBlock> ParsePageBlock(std::string_view reply);

// A block as 128 upper-case hex digits, for "PAGEWRITE".
std::string PageBlockHex(std::string_view bytes);

// HARDNUM + "_" + page + ".bin", with "/" and control characters of HARDNUM turned into "_".
std::string PageFileName(std::string_view hardnum, int page);

}  // namespace tarv::balvik
