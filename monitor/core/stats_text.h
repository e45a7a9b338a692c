// ParseStatsText: picks a device's statistics line apart by markers and positions into its row.
#pragma once

#include <string>
#include <string_view>

#include "monitor/core/device_row.h"

namespace tarv::quelm {

struct StatsTextWords {
  std::string balance_signature = "\xF0";  // SBal, Windows-1251
  std::string always = "\xE2\xF1\xE5\xE3\xE4\xE0";        // UI 11 "всегда"
  std::string never = "\xED\xE8\xEA\xEE\xE3\xE4\xE0";     // UI 12 "никогда"
};

// Fills row from s (Windows-1251); a text without "[" followed by "]" leaves the row as it is.
// Returns false when a number of the reconnects/signal group failed to convert (the caller beeps).
bool ParseStatsText(DeviceRow& row, std::string_view s, const StatsTextWords& words);

}  // namespace tarv::quelm
