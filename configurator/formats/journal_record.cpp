/*
 * Decodes hex record replies and the "INTEGRAL 6" count, and turns a record's seconds and event
 * code into a journal line; DeviceTimeText counts whole days and the remaining seconds from the
 * 1980 start using the standard civil calendar.
 */
#include "configurator/formats/journal_record.h"

#include <chrono>
#include <cstdio>

#include "configurator/formats/event_names.h"
#include "configurator/formats/hex_text.h"

namespace tarv::balvik {

std::optional<JournalRecord> ParseJournalRecord(std::string_view trimmed) {
  // Exactly 12 characters, so any blank, sign or extra digit fails before the hex check.
  if (trimmed.size() != 2 * kRecordBytes) return std::nullopt;
  std::uint8_t b[kRecordBytes];
  for (int i = 0; i < kRecordBytes; ++i) {
    const auto pair = HexPair(trimmed, 2 * static_cast<std::size_t>(i));
    if (!pair) return std::nullopt;
    b[i] = *pair;
  }
  JournalRecord r;
  // Little-endian: "0000A05C" gives bytes 00 00 A0 5C and time 0x5CA00000; byte 3 is widened first
  // because shifting it as an int by 24 could reach the sign bit.
  r.time = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  r.contacts = b[4];
  r.code = b[5];
  return r;
}

std::optional<JournalSize> ParseJournalSize(std::string_view trimmed) {
  const auto n = DecimalNumber(trimmed, UINT32_MAX);
  if (!n) return std::nullopt;
  // For example 100 * 65536 + 4350 gives count 4350 and ring position 100.
  JournalSize s{static_cast<int>(*n % 65536), static_cast<int>(*n / 65536)};
  // A count may equal the capacity, a full ring, while the position must stay below it.
  if (s.count > JournalCapacity || s.ring >= JournalCapacity) return std::nullopt;
  return s;
}

std::string DeviceTimeText(std::uint32_t seconds) {
  using namespace std::chrono;
  const sys_days day = sys_days(year(1980) / January / 1) + days(seconds / 86400);
  const year_month_day ymd(day);
  const unsigned in_day = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
  std::string out = text;
  // Exactly midnight leaves the time out and shows the date alone.
  if (in_day != 0) {
    std::snprintf(text, sizeof text, " %02u:%02u:%02u", in_day / 3600, in_day / 60 % 60, in_day % 60);
    out += text;
  }
  return out;
}

std::string JournalLine(const JournalRecord& r) {
  return DeviceTimeText(r.time) + "         " + EventName(r.code) + "     контакты 0x" + HexByte(r.contacts);
}

}  // namespace tarv::balvik
