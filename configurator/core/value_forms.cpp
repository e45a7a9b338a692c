/*
 * Converts between parameter value strings and the items, checks and texts of the wizard's
 * controls. The numeric helpers build on NumberOr, each with its own fallback value. At reads a
 * position past the end as '\0', so prefix tests on short values simply fail. DestinationItem
 * returns a position in the same static list that DestinationItems picks by parameter index. The
 * schedule functions turn seven 24-bit masks into fixed-width hex groups and back.
 */
#include "configurator/core/value_forms.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tarv::balvik {
namespace {

// Order matters: for this list, the Ethernet list and the USB list, DestinationItem treats item 0
// as the RS485 slot, item 1 as RS232 and item 2 as the third entry.
const std::vector<std::string> kModemDest = {"RS485", "RS232", "ETHER"};
const std::vector<std::string> kEthernetDest = {"RS485", "RS232", "MODEM"};
// In the RS232 and RS485 lists a "FREE" value selects item 0 ("MODEM"), and item 2 is the other
// serial port.
const std::vector<std::string> kRs232Dest = {"MODEM", "ETHER", "RS485"};
const std::vector<std::string> kRs485Dest = {"MODEM", "ETHER", "RS232"};
const std::vector<std::string> kUsbDest = {"RS485", "RS232", "MODEM", "ETHERNET"};

constexpr int kModemDestParam = 25, kEthernetDestParam = 26, kRs232DestParam = 27, kRs485DestParam = 28,
              kUsbDestParam = 107;

// Past the end this returns '\0', so a comparison against a real character fails rather than
// reading out of range.
char At(const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

}  // namespace

long long NumberOr(const std::string& value, long long d) {
  long long n = 0;
  const char* begin = value.data();
  const char* end = begin + value.size();
  // from_chars takes a leading '-' but not '+', so '+' is skipped here.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, n);
  // begin != end rejects an empty value and a lone "+". ptr == end rejects trailing characters. An
  // overflow sets ec, and all three fall back to d.
  return ec == std::errc() && ptr == end && begin != end ? n : d;
}

std::string PinText(const std::string& value) {
  // Up to four digits are returned verbatim, so leading zeros as in "0123" survive; a numeric
  // round trip would drop them.
  const bool digits = !value.empty() && value.size() <= 4 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return value;
  const long long n = NumberOr(value, 8163);
  // "12345" clamps to 9999, "-3" to 0, and no number gives 8163.
  return std::to_string(std::clamp(n, 0LL, 9999LL));
}

std::string SwitchWord(const std::string& value) { return At(value, 0) == 'F' ? "On" : "Off"; }

const std::vector<std::string>& DestinationItems(int index) {
  switch (index) {
    case kModemDestParam: return kModemDest;
    case kEthernetDestParam: return kEthernetDest;
    case kRs232DestParam: return kRs232Dest;
    case kRs485DestParam: return kRs485Dest;
    default: return kUsbDest;
  }
}

std::optional<int> DestinationItem(int index, const std::string& value) {
  // For these two ports only whole values match. The port's own name is in neither list, so it
  // leaves the selection.
  if (index == kRs232DestParam || index == kRs485DestParam) {
    if (value == "FREE") return 0;
    if (value == "ETHER") return 1;
    if (value == (index == kRs232DestParam ? "RS485" : "RS232")) return 2;
    return std::nullopt;
  }
  // The other lists go by character position: 'F' (FREE) first, or '4' third as in "RS485", gives
  // item 0.
  if (At(value, 0) == 'F' || At(value, 2) == '4') return 0;
  if (At(value, 2) == '2') return 1;
  // Only the USB list has a fourth entry, so a leading 'E' maps there only for index 107.
  // Elsewhere it falls to item 2 with every other value.
  if (index == kUsbDestParam && At(value, 0) == 'E') return 3;
  return 2;
}

int ReverseSwitchMask(int mask) {
  static constexpr int kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Only the low four bits index the table, so any higher bits are ignored.
  return kReversed[mask & 15];
}

int ListItemOfDigit(const std::string& value, int count) {
  // An empty value gives '\0' - '0', which is negative and so yields -1.
  const int item = At(value, 0) - '0';
  return item >= 0 && item < count ? item : -1;
}

int ListItemOfNumber(const std::string& value, int count) {
  // A non-number reads as 0 and selects item 0 whenever count is positive.
  const long long item = NumberOr(value, 0);
  return item >= 0 && item < count ? int(item) : -1;
}

StopTime StopTimeOf(const std::string& value) {
  const long long b = NumberOr(value, 25);
  // Only the low byte is tested, so 281 (0x119) also counts as round the clock, while end_hour
  // keeps the full number.
  return {b, (b & 0xFF) == 25};
}

std::optional<int> ParityItem(const std::string& value) {
  if (value == "NONE") return 0;
  if (value == "EVEN") return 1;
  if (value == "ODD") return 2;
  return std::nullopt;
}

std::optional<int> ProfileItem(const std::string& value) {
  if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') return value[0] - '1';
  return std::nullopt;
}

int ProfileItemOfReply(const std::string& reply) {
  const long long n = NumberOr(reply, 0);
  // Non-numbers read as 0 and join zero and negatives in giving -1.
  if (n <= 0) return -1;
  // Above 4 the number clamps to profile 4, so "7" gives item 3.
  return int(std::min(n, 4LL)) - 1;
}

std::string NormalisedComments(std::string text) {
  for (char& c : text) {
    if (c == ' ') c = '_';
    else if (c == 'V') c = 'v';
  }
  return text;
}

int ContactTypeItem(const std::string& value) {
  // The comparison is exact and case-sensitive, and the matching position is the item.
  const auto it = std::find(ContactTypeNames.begin(), ContactTypeNames.end(), value);
  return it == ContactTypeNames.end() ? -1 : int(it - ContactTypeNames.begin());
}

std::string ScheduleText(const ScheduleRows& rows) {
  std::string text;
  for (std::size_t d = 0; d < rows.size(); ++d) {
    char group[16];
    // Masking to 24 bits keeps every group at six digits; for example 0xABC prints "000ABC".
    std::snprintf(group, sizeof group, "%06X", unsigned(rows[d] & 0xFFFFFF));
    if (d) text += ',';
    text += group;
  }
  return text;
}

ScheduleRows ScheduleRowsOf(const std::string& text) {
  ScheduleRows rows{};
  for (std::size_t d = 0; d < rows.size(); ++d) {
    // Groups are expected at 0, 7, 14, and so on: six digits plus one separator that is never
    // checked.
    const std::size_t start = 7 * d;
    // A short text stops early, and later days keep 0 from the value-initialised array.
    if (start >= text.size()) break;
    // substr stops at the text's end, so the last group may be shorter than six digits.
    const std::string group = text.substr(start, 6);
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(group.data(), group.data() + group.size(), v, 16);
    // A non-hex character anywhere makes the whole group 0, not just the part before it.
    rows[d] = ec == std::errc() && ptr == group.data() + group.size() ? v : 0;
  }
  return rows;
}

}  // namespace tarv::balvik
