/*
 * Converts between the machine's local clock, a broken-down LocalDateTime, and seconds counted as
 * if local time were UTC, and formats dates and times as text. NowLocal splits the system clock
 * into whole seconds, which ToLocal breaks down, and the leftover milliseconds. LocalUnixTime and
 * FromLocalUnixTime are inverse day-count calculations that consult no time zone, so the local
 * wall time is used unchanged.
 */
#include "protocol/local_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarv::protocol {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March so that the leap day falls last, which puts January and February
  // in the previous year; 2020-02-01 becomes day 337 of year 2019.
  y -= m <= 2;
  // Rounds negative years down, so years before 0 still land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset makes 1970-01-01 day 0: that date gives era 4, doe 135080, and 4 * 146097 + 135080
  // = 719468.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

LocalDateTime ToLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

LocalDateTime NowLocal() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  LocalDateTime t = ToLocal(static_cast<std::time_t>(ms / 1000));
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

std::uint32_t LocalUnixTime(const LocalDateTime& t) {
  const std::int64_t seconds =
      DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  // Round to the nearest second, a half to the even one.
  std::int64_t result = seconds;
  // Half a second goes to the even second, so 0 s with 500 ms stays 0, while 1 s with 500 ms
  // becomes 2.
  if (t.millisecond > 500 || (t.millisecond == 500 && (seconds & 1))) ++result;
  return static_cast<std::uint32_t>(result);
}

LocalDateTime FromLocalUnixTime(std::uint32_t seconds) {
  // seconds is unsigned, so days and rest are never negative and the date starts no earlier than
  // 1970.
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Civil date from days (inverse of DaysFromCivil).
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return {y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60), 0};
}

std::string FormatShortDate(const LocalDateTime& t) {
  char buf[16];
  // Sixteen bytes hold "dd.mm.yyyy" and its terminator; snprintf cuts off any longer output.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
  return buf;
}

std::string FormatLongTime(const LocalDateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string FormatDateTime(const LocalDateTime& t) {
  return FormatShortDate(t) + " " + FormatLongTime(t);
}

}  // namespace tarv::protocol
