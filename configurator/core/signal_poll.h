// One poll of the GSM signal level.
#pragma once

#include <optional>

#include "configurator/core/console_link.h"

namespace tarv::balvik {

inline constexpr int kSignalPollPauseMs = 500;

// "AT+CSQ" CR LF to the modem when the console passes through to it, else "modem AT+CSQ"; sent once,
// the reply awaited after pause_ms. The level, or nothing without a complete reply with a value.
std::optional<int> PollSignalLevel(ConsoleLink& link, bool modem_pass_through, int pause_ms = kSignalPollPauseMs);

}  // namespace tarv::balvik
