#include "broker/white_list.h"

#include "platform/read_file.h"


#include <algorithm>
#include <cerrno>

namespace tarv::broker {
namespace {

constexpr std::uint32_t kMaxNumber = 2147483647;

// Decimal digits collected from a line; false for none or a number above kMaxNumber.
class DigitCollector {
 public:
  void Add(char c) {
    any_ = true;
    if (value_ > kMaxNumber) return;
    value_ = value_ * 10 + static_cast<std::uint64_t>(c - '0');
  }
  bool Any() const { return any_; }
  bool Take(std::uint32_t& out) {
    const bool ok = any_ && value_ <= kMaxNumber;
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

bool ParseWhiteListLine(std::string_view line, WhiteListEntry& entry) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  DigitCollector digits;
  for (char c : line) {
    if (c >= '0' && c <= '9') {
      digits.Add(c);
    } else if (c == '-') {
      // A hyphen without digits before it cannot be read as a number: the line is skipped.
      if (!digits.Take(first)) return false;
    }
  }
  if (digits.Any()) {
    std::uint32_t last = 0;
    if (!digits.Take(last)) return false;
    (first == 0 ? first : second) = last;
  }
  if (first == 0 || (second != 0 && second <= first)) return false;
  entry = {first, second};
  return true;
}

std::vector<WhiteListEntry> ParseWhiteListText(std::string_view text) {
  std::vector<WhiteListEntry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    WhiteListEntry entry;
    if (ParseWhiteListLine(text.substr(pos, end - pos), entry)) entries.push_back(entry);
    pos = end + 1;  // the empty line between CR and LF gives nothing
  }
  return entries;
}

std::int64_t FindWhiteListPos(const std::vector<WhiteListEntry>& table, std::int64_t low, std::int64_t high,
                             std::uint32_t serial) {
  while (low <= high) {
    const std::int64_t mid = (low + high) / 2;
    const std::uint32_t start = table[static_cast<std::size_t>(mid)].start;
    if (start == serial) return mid;
    if (start < serial)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return low;
}

bool WhiteList::LoadFile(const std::string& path) {
  table_.clear();
  std::string text;
  if (platform::ReadWholeFile(path, text) != 0) return false;
  Load(ParseWhiteListText(text));
  return true;
}

void WhiteList::Load(std::vector<WhiteListEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WhiteListEntry& a, const WhiteListEntry& b) { return a.start < b.start; });
  table_.clear();
  for (const WhiteListEntry& next : entries) {
    if (!table_.empty()) {
      WhiteListEntry& current = table_.back();
      if (current.end != 0 && next.start <= current.end) {
        current.end = std::max(current.end, next.end);
        continue;
      }
    }
    table_.push_back(next);
  }
}

bool WhiteList::IsSerialAllowed(std::uint32_t serial) const {
  if (serial == 0) return true;
  if (table_.empty()) return false;
  const WhiteListEntry& last = table_.back();
  if (last.start < serial) return last.end >= serial;
  const std::int64_t count = static_cast<std::int64_t>(table_.size());
  const std::int64_t idx = FindWhiteListPos(table_, 0, count - 1, serial);
  if (table_[static_cast<std::size_t>(idx)].start == serial) return true;
  return idx > 0 && table_[static_cast<std::size_t>(idx - 1)].end >= serial;
}

}  // namespace tarv::broker
