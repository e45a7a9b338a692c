// The lines of the white list enabl_hw.txt: one factory serial number, or a range "first-second".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarv::protocol {

struct WhiteListEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // 0 for a single value
  bool operator==(const WhiteListEntry&) const = default;
};

// The largest number a line can hold.
inline constexpr std::uint32_t kMaxWhiteListNumber = 2147483647;

enum class WhiteListLine {
  kEntry,          // the line gives an entry
  kNoEntry,        // no entry: no digits, 0, a range that does not rise
  kUnconvertible,  // a hyphen without digits before it, or a number above kMaxWhiteListNumber
};

// Digits are collected, a hyphen ends the first number, every other character is skipped; entry is
// written only for kEntry.
WhiteListLine ReadWhiteListLine(std::string_view line, WhiteListEntry& entry);
// True when the line gives an entry.
bool ParseWhiteListLine(std::string_view line, WhiteListEntry& entry);

// All entries in file order.
std::vector<WhiteListEntry> ParseWhiteListText(std::string_view text);

}  // namespace tarv::protocol
