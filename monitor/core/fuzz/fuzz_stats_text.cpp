// ParseStatsText: any statistics text leaves every field within its limit.
#include <cstdlib>
#include <string_view>

#include "monitor/core/stats_text.h"

// The same row is parsed twice, first with default words and then with a balance signature. The
// limits must therefore still hold when the second parse runs over fields the first one filled.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tarv::quelm::DeviceRow;
  DeviceRow row;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarv::quelm::ParseStatsText(row, text, {});
  tarv::quelm::ParseStatsText(row, text, {.balance_signature = "p"});
  // A field longer than its DeviceRow limit aborts, and the fuzzer reports the input as a crash.
  if (row.StatsText.size() > DeviceRow::kStatsTextMax || row.ModemType.size() > DeviceRow::kModemTypeMax ||
      row.SessionTime.size() > DeviceRow::kSessionTimeMax || row.Contacts.size() > DeviceRow::kContactsMax ||
      row.Version.size() > DeviceRow::kVersionMax || row.WorkHours.size() > DeviceRow::kWorkHoursMax ||
      row.Balance.size() > DeviceRow::kBalanceMax || row.DeviceClock.size() > DeviceRow::kDeviceClockMax ||
      row.StatsAddress.size() > DeviceRow::kStatsAddressMax)
    std::abort();
  return 0;
}
