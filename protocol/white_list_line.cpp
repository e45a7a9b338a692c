/*
 * Turns one white-list line into one entry: digits anywhere in the line build a number, a hyphen
 * closes the first number, and all other characters are skipped. DigitCollector holds the number
 * being built, and Take hands it over and starts afresh. ParseWhiteListText keeps only the lines
 * that give an entry.
 */
#include "protocol/white_list_line.h"

#include "platform/text_lines.h"

namespace tarv::protocol {
namespace {

// Decimal digits collected from a line; Take fails for none or a number above the largest.
class DigitCollector {
 public:
  void Add(char c) {
    any_ = true;
    // Past the largest number no digit is added, so the 64-bit value stays at most 2147483647 * 10
    // + 9; any_ is still set.
    if (value_ > kMaxWhiteListNumber) return;
    value_ = value_ * 10 + static_cast<std::uint64_t>(c - '0');
  }
  bool Any() const { return any_; }
  bool Take(std::uint32_t& out) {
    // Fails with no digits or a value too large; the state is reset either way for the next
    // number.
    const bool ok = any_ && value_ <= kMaxWhiteListNumber;
    out = static_cast<std::uint32_t>(value_);
    value_ = 0;
    any_ = false;
    return ok;
  }

 private:
  std::uint64_t value_ = 0;
  bool any_ = false;
};

}  // namespace

WhiteListLine ReadWhiteListLine(std::string_view line, WhiteListEntry& entry) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  DigitCollector digits;
  for (char c : line) {
    if (c >= '0' && c <= '9') {
      digits.Add(c);
    } else if (c == '-') {
      // A hyphen with no digits before it fails, and so does a second hyphen right after the first
      // ("5--9").
      if (!digits.Take(first)) return WhiteListLine::kUnconvertible;
    }
  }
  if (digits.Any()) {
    std::uint32_t last = 0;
    if (!digits.Take(last)) return WhiteListLine::kUnconvertible;
    (first == 0 ? first : second) = last;
  }
  // "0" leaves first at 0, and "7-3" and "300-300" do not rise, so none of them gives an entry.
  if (first == 0 || (second != 0 && second <= first)) return WhiteListLine::kNoEntry;
  entry = {first, second};
  return WhiteListLine::kEntry;
}

bool ParseWhiteListLine(std::string_view line, WhiteListEntry& entry) {
  return ReadWhiteListLine(line, entry) == WhiteListLine::kEntry;
}

std::vector<WhiteListEntry> ParseWhiteListText(std::string_view text) {
  std::vector<WhiteListEntry> entries;
  platform::ForEachLine(text, [&](std::string_view line) {
    WhiteListEntry entry;
    if (ParseWhiteListLine(line, entry)) entries.push_back(entry);
  });
  return entries;
}

}  // namespace tarv::protocol
