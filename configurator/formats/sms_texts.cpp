/*
 * Builds the two configuration SMS texts from edited parameter values: the connection text joins
 * six values by spaces and appends a checksum of their Windows-1251 bytes, the zone text writes
 * the start and stop hours with at least two digits.
 */
#include "configurator/formats/sms_texts.h"

#include <cstdio>

#include "platform/cp1251.h"

namespace tarv::balvik {
namespace {

// Rows of the parameter table: GPRS_APN, GPRS_LOGIN, GPRS_PASSWORD, BROKER_IP, BROKER_PORT and
// HARDWARE_ID.
constexpr int kApn = 9, kLogin = 10, kPassword = 11, kBrokerIp = 20, kBrokerPort = 21, kHardwareId = 6;
// The STARTTIME and STOPTIME rows.
constexpr int kStartTime = 23, kStopTime = 24;

// Integer text as the platform reads it: leading blanks, an optional sign, digits.
std::optional<long long> Integer(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Ten digits at most keep n within long long; a trailing blank makes the text no integer.
  if (t.empty() || t.size() > 10) return std::nullopt;
  long long n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // Accepts -2147483648..2147483647, the 32-bit int range.
  if (n > 2147483648LL || (!negative && n == 2147483648LL)) return std::nullopt;
  return negative ? -n : n;
}

}  // namespace

std::string SmsChecksum(std::string_view body) {
  unsigned sum = 0;
  // Converted first, so each Cyrillic letter adds one byte, not its two UTF-8 bytes.
  for (unsigned char b : platform::Utf8ToCp1251(body))
    if (b != ' ') sum += b;
  char text[8];
  // For example "abc" sums to 0x61 + 0x62 + 0x63 = 0x126, written "0126".
  std::snprintf(text, sizeof text, "%04X", sum & 0xFFFF);
  return text;
}

std::optional<std::string> TwoDigits(std::string_view t) {
  const auto n = Integer(t.empty() ? std::string_view("0") : t);
  if (!n) return std::nullopt;
  // "7" and " 7" give "07", an empty text "00".
  if (*n >= 0 && *n <= 9) return "0" + std::to_string(*n);
  // Other integers come back as typed, "12" and "+12" alike.
  return std::string(t);
}

std::string ConnectionSms(const Config& config) {
  std::string body;
  bool first = true;
  for (int i : {kLogin, kPassword, kApn, kBrokerIp, kBrokerPort, kHardwareId}) {
    if (!first) body += ' ';
    first = false;
    body += config[i].EditValue;
  }
  // The checksum covers the joined values only, not the "qor g " prefix.
  return "qor g " + body + " " + SmsChecksum(body);
}

std::optional<std::string> ZoneSms(const Config& config) {
  const auto start = TwoDigits(config[kStartTime].EditValue);
  const auto stop = TwoDigits(config[kStopTime].EditValue);
  if (!start || !stop) return std::nullopt;
  return "qor z startzone=" + *start + " stopzone=" + *stop;
}

}  // namespace tarv::balvik
