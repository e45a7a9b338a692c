// Local wall-clock time as the broker reports it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tarv::protocol {

// A local date and time, broken down.
struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The current local date and time of this machine.
LocalDateTime NowLocal();
LocalDateTime ToLocal(std::time_t t);

// Seconds from 1970-01-01 00:00:00 to a local date-time counted as if it were UTC,
// rounded to the nearest second (a half to the even second).
std::uint32_t LocalUnixTime(const LocalDateTime& t);
LocalDateTime FromLocalUnixTime(std::uint32_t seconds);

// "dd.mm.yyyy", "hh:nn:ss" and both with a blank between: the short date and long time formats.
std::string FormatShortDate(const LocalDateTime& t);
std::string FormatLongTime(const LocalDateTime& t);
std::string FormatDateTime(const LocalDateTime& t);

// BrokerVersion: bits 0-4 day, 5-8 month, 9-15 year minus 2000.
struct VersionDate {
  int year, month, day;
};
inline constexpr std::uint16_t kBrokerVersion = 0x2945;
inline constexpr std::uint16_t PackVersion(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 2000) << 9) | (month << 5) | day);
}
inline constexpr VersionDate UnpackVersion(std::uint16_t v) {
  return {2000 + (v >> 9), (v >> 5) & 0x0F, v & 0x1F};
}

}  // namespace tarv::protocol
