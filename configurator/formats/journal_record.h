// The device's event journal: a ring of 6-byte records on flash pages 0 to 49, read one record per
// "PAGEREAD" in hex mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::balvik {

inline constexpr int JournalCapacity = 4350;
inline constexpr int kJournalPages = 50;
inline constexpr int kRecordBytes = 6;
inline constexpr int kPageRecordBytes = 522;  // 87 records a page

// Where record j stands.
struct RecordPlace {
  int page = 0;
  int addr = 0;
};
inline constexpr RecordPlace PlaceOfRecord(int j) {
  return {kRecordBytes * j / kPageRecordBytes, kRecordBytes * j % kPageRecordBytes};
}

struct JournalRecord {
  std::uint32_t time = 0;  // seconds since 1980-01-01 00:00, device local time
  std::uint8_t contacts = 0;
  std::uint8_t code = 0;
  bool empty() const { return time == 0xFFFFFFFFu; }
};

// A "PAGEREAD" reply, trimmed: exactly 12 hex digits, byte 0 first; nothing otherwise.
std::optional<JournalRecord> ParseJournalRecord(std::string_view trimmed);

// The "INTEGRAL 6" reply: N mod 65536 records, ring position N div 65536.
struct JournalSize {
  int count = 0;
  int ring = 0;
};
// Nothing when the trimmed reply is no decimal number, or the count or the position lies outside the ring.
std::optional<JournalSize> ParseJournalSize(std::string_view trimmed);

// 1980-01-01 00:00 plus seconds as "dd.MM.yyyy hh:mm:ss"; exactly midnight shows the date alone.
std::string DeviceTimeText(std::uint32_t seconds);

// The journal line of a record that is not empty.
std::string JournalLine(const JournalRecord& r);

}  // namespace tarv::balvik
