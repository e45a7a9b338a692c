/*
 * Holds the white list as a table sorted by start, where end 0 marks a single serial and otherwise
 * a range. Load sorts and merges, LoadFile reads a whole file and passes its parsed lines to Load,
 * and IsSerialAllowed answers with a binary search through FindWhiteListPos.
 */
#include "broker/white_list.h"

#include <algorithm>

#include "platform/read_file.h"

namespace tarv::broker {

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
  // Not found: low is the first index whose start is greater, possibly one past the end.
  return low;
}

int WhiteList::LoadFile(const std::string& path) {
  table_.clear();
  std::string text;
  if (const int error = platform::ReadWholeFile(path, text); error != 0) return error;
  Load(ParseWhiteListText(text));
  return 0;
}

void WhiteList::Load(std::vector<WhiteListEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WhiteListEntry& a, const WhiteListEntry& b) { return a.start < b.start; });
  table_.clear();
  for (const WhiteListEntry& next : entries) {
    if (!table_.empty()) {
      WhiteListEntry& current = table_.back();
      // Only a range absorbs a later entry, and only one starting within it; a single serial
      // followed by the same start stays a separate entry.
      if (current.end != 0 && next.start <= current.end) {
        current.end = std::max(current.end, next.end);
        continue;
      }
    }
    table_.push_back(next);
  }
}

bool WhiteList::IsSerialAllowed(std::uint32_t serial) const {
  // Serial 0 is admitted even with an empty table.
  if (serial == 0) return true;
  if (table_.empty()) return false;
  const WhiteListEntry& last = table_.back();
  // A serial beyond the last start can only be covered by the last range.
  if (last.start < serial) return last.end >= serial;
  const std::int64_t count = static_cast<std::int64_t>(table_.size());
  const std::int64_t idx = FindWhiteListPos(table_, 0, count - 1, serial);
  if (table_[static_cast<std::size_t>(idx)].start == serial) return true;
  // Otherwise it is covered only by the range just before the search position; a single entry's
  // end of 0 never covers a nonzero serial.
  return idx > 0 && table_[static_cast<std::size_t>(idx - 1)].end >= serial;
}

}  // namespace tarv::broker
