/*
 * Picks a device's free-form statistics line apart by searching for brackets, blanks, colons and
 * keywords and reading fixed offsets around them. The Text wrapper gives 1-based positions with 0
 * for not found, so searches chain by passing a found position plus one. ParseStatsText fills the
 * row field by field, each through Store, which cuts the value to its field's limit. Only the
 * reconnects and signal group reports a failed conversion.
 */
#include "monitor/core/stats_text.h"

#include <charconv>
#include <cstdio>

namespace tarv::quelm {
namespace {

// Positions count from 1; 0 means "not found".
class Text {
 public:
  explicit Text(std::string_view s) : s_(s) {}
  std::size_t size() const { return s_.size(); }
  // The character at position p, or 0 outside the text.
  char At(std::size_t p) const { return p >= 1 && p <= s_.size() ? s_[p - 1] : '\0'; }
  // A start below 1 searches from 1; an empty needle or a start past the end gives 0.
  std::size_t Find(std::string_view t, std::size_t p) const {
    p = std::max<std::size_t>(p, 1);
    if (t.empty() || p > s_.size()) return 0;
    const std::size_t i = s_.find(t, p - 1);
    return i == std::string_view::npos ? 0 : i + 1;
  }
  std::size_t Find(char c, std::size_t p) const { return Find(std::string_view(&c, 1), p); }
  // The last position before p holding c.
  std::size_t FindBack(char c, std::size_t p) const {
    // A p above size+1 is lowered to it, so FindBack(c, size+1) scans the whole text from its end.
    for (std::size_t q = std::min(p, s_.size() + 1); q-- > 1;)
      if (s_[q - 1] == c) return q;
    return 0;
  }
  // k characters from p; p below 1 counts as 1, k is cut at the end.
  std::string Sub(long long p, long long k) const {
    if (p < 1) p = 1;
    if (k <= 0 || p > static_cast<long long>(s_.size())) return {};
    return std::string(s_.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(k)));
  }
  // Gives the characters strictly between positions a and b; adjacent or reversed positions give
  // an empty string.
  std::string Between(std::size_t a, std::size_t b) const {
    return Sub(static_cast<long long>(a) + 1, static_cast<long long>(b) - static_cast<long long>(a) - 1);
  }

 private:
  std::string_view s_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer, the whole text (a sign allowed, blanks not).
bool Number(const std::string& t, long long& out) {
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars accepts a leading minus but not a plus, so one plus is skipped here. An empty text,
  // trailing characters or a value outside int32 fail.
  if (b != e && *b == '+') ++b;
  const auto [ptr, ec] = std::from_chars(b, e, out);
  return b != e && ec == std::errc() && ptr == e && out >= INT32_MIN && out <= INT32_MAX;
}

// A non-digit gives 10 or more; the 0 that At returns outside the text wraps to a large value.
std::uint16_t DigitValue(char c) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(c) - '0');
}

void Store(std::string& field, std::string value, std::size_t limit) {
  if (value.size() > limit) value.resize(limit);
  field = std::move(value);
}

// Reads digit runs, each ended by a non-digit, into up to four numbers. Four are folded into hours
// as days and hours, so "2d 03:04:05s" gives 51:04:05. Any other count uses the first three as
// hours, minutes and seconds, with missing ones 0.
std::string SessionTime(const std::string& inner) {
  std::uint16_t numbers[4] = {};
  int stored = 0;
  std::uint16_t value = 0;
  bool in_run = false;
  for (char c : inner) {
    if (IsDigit(c)) {
      value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
      in_run = true;
      continue;
    }
    if (in_run && stored < 4) numbers[stored] = value;
    if (in_run) ++stored;
    value = 0;
    in_run = false;
  }
  unsigned hours = numbers[0], minutes = numbers[1], seconds = numbers[2];
  if (stored == 4) {
    hours = numbers[0] * 24u + numbers[1];
    minutes = numbers[2];
    seconds = numbers[3];
  }
  const std::string h = hours < 10 ? "0" + std::to_string(hours) : std::to_string(hours);
  char ms[16];
  // %2.2u pads minutes and seconds to two digits; hours are padded only when below 10.
  std::snprintf(ms, sizeof ms, ":%2.2u:%2.2u", minutes, seconds);
  return h + ms;
}

}  // namespace

bool ParseStatsText(DeviceRow& row, std::string_view s, const StatsTextWords& words) {
  const Text t(s);
  const std::size_t p1 = t.Find('[', 1);
  // A text with no "[" followed later by "]" leaves the row untouched and returns true, so no beep
  // follows.
  if (p1 == 0 || t.Find(']', p1 + 1) == 0) return true;

  row.HasStats = true;
  Store(row.StatsText, std::string(s), DeviceRow::kStatsTextMax);

  const std::size_t b = t.Find(' ', 1);
  // The modem type is everything before the first blank.
  if (b > 0) Store(row.ModemType, t.Sub(1, static_cast<long long>(b) - 1), DeviceRow::kModemTypeMax);

  const std::size_t q1 = t.Find('[', b + 1);
  if (q1 > 0) {
    const std::size_t q2 = t.Find(']', q1 + 1);
    // A missing "]" gives an empty span, which SessionTime turns into 00:00:00.
    Store(row.SessionTime, SessionTime(q2 > 0 ? t.Between(q1, q2) : std::string()), DeviceRow::kSessionTimeMax);
  }

  bool converted = true;
  {
    long long n = 0;
    // Reconnects come from the next bracket pair after the session time. A failed conversion here
    // also skips the contacts and signal.
    const std::size_t r1 = t.Find('[', q1 + 1);
    if (r1 > 0) {
      const std::size_t r2 = t.Find(']', r1 + 1);
      if (Number(r2 > 0 ? t.Between(r1, r2) : std::string(), n)) row.Reconnects = static_cast<std::uint16_t>(n);
      else converted = false;
    }
    if (converted) {
      std::size_t L = t.size();
      while (L > 4 && t.At(L) != '0' && t.At(L) != '1') --L;
      // Contacts are the four characters ending at the last "0" or "1". The signal is the number
      // between the last blank before position L-5 and L-5 itself. For "x 23 0101", L is 9,
      // contacts are "0101", end is 4, the blank is at 2 and the signal is 23.
      Store(row.Contacts, t.Sub(static_cast<long long>(L) - 3, 4), DeviceRow::kContactsMax);
      const long long end = static_cast<long long>(L) - 5;
      const std::size_t e = end >= 1 ? t.FindBack(' ', static_cast<std::size_t>(end)) : 0;
      if (Number(t.Sub(static_cast<long long>(e) + 1, end - static_cast<long long>(e)), n))
        row.SignalLevel = static_cast<std::uint8_t>(n);
      else converted = false;
    }
  }

  const std::size_t k = t.Find(words.balance_signature, 1);
  // The balance is the word that ends right before the signature, as "12.50" when the signature
  // follows it directly.
  if (k > 0) Store(row.Balance, t.Between(t.FindBack(' ', k), k), DeviceRow::kBalanceMax);

  std::size_t address_from = 1;
  if (const std::size_t st = t.Find("start", 1); st > 0) {
    // The first hour starts one character after "start" and its separator. The second sits seven
    // characters after the first hour's "h", hence offset 14 or 15.
    std::uint16_t h1 = DigitValue(t.At(st + 6));
    std::size_t offset = 14;
    if (t.At(st + 7) != 'h') {
      h1 = static_cast<std::uint16_t>(h1 * 10 + DigitValue(t.At(st + 7)));
      offset = 15;
    }
    std::uint16_t h2 = DigitValue(t.At(st + offset));
    if (t.At(st + offset + 1) != 'h') h2 = static_cast<std::uint16_t>(h2 * 10 + DigitValue(t.At(st + offset + 1)));
    // A second hour above 24 gives the always word; otherwise a first hour above 24 gives the
    // never word; otherwise "h1-h2" is stored, such as "8-20".
    std::string hours = h2 > 24 ? words.always : h1 > 24 ? words.never : std::to_string(h1) + "-" + std::to_string(h2);
    Store(row.WorkHours, std::move(hours), DeviceRow::kWorkHoursMax);
    // The address is searched only from the first hour onward, so braces before it are not taken.
    address_from = st + 7;
  }

  const std::size_t c1 = t.Find(':', 1);
  const std::size_t c2 = c1 > 0 ? t.Find(':', c1 + 1) : 0;
  if (c2 > 0) {
    // Takes 17 characters with the text's second colon as the 12th, and the 9th is set to a blank.
    std::string clock = t.Sub(static_cast<long long>(c2) - 11, 17);
    if (clock.size() >= 9) clock[8] = ' ';
    Store(row.DeviceClock, std::move(clock), DeviceRow::kDeviceClockMax);
  }

  const std::size_t v = t.FindBack('V', t.size() + 1);
  // The last "V" counts only with a "." two positions after it. Then the five characters after the
  // V are kept, so "V3.071" gives "3.071"; otherwise the version is "unk".
  Store(row.Version, v > 0 && t.At(v + 2) == '.' ? t.Sub(static_cast<long long>(v) + 1, 5) : "unk",
        DeviceRow::kVersionMax);

  // HasAddress is reset for every parsed text, so a row may keep an older StatsAddress while
  // marking it absent.
  row.HasAddress = false;
  if (const std::size_t a1 = t.Find('{', address_from); a1 > 0) {
    if (const std::size_t a2 = t.Find('}', a1 + 1); a2 > 0) {
      row.HasAddress = true;
      Store(row.StatsAddress, t.Between(a1, a2), DeviceRow::kStatsAddressMax);
    }
  }
  return converted;
}

}  // namespace tarv::quelm
