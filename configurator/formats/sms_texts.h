// The two configuration SMS texts: connection settings and work zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configurator/formats/config.h"

namespace tarv::balvik {

// Sum of the Windows-1251 bytes of body except spaces, modulo 65536, as 4 upper-case hex digits.
std::string SmsChecksum(std::string_view body);

// An empty t counts as "0"; an integer 0..9 gives "0" and its digit, another integer t itself;
// nothing when t is no integer.
std::optional<std::string> TwoDigits(std::string_view t);

// "qor g " + login, password, APN, broker address and port, device ID joined by spaces + " " + checksum.
std::string ConnectionSms(const Config& config);

// "qor z startzone=hh stopzone=hh"; nothing when an hour is no integer.
std::optional<std::string> ZoneSms(const Config& config);

}  // namespace tarv::balvik
