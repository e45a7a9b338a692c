// DeviceRow: one device of the table, filled from the broker's device list and the device's
// statistics text.
#pragma once

#include <cstdint>
#include <string>

namespace tarv::quelm {

struct DeviceRow {
  // Text limits in characters; a longer text is cut when stored.
  static constexpr std::size_t kStatsTextMax = 250, kModemTypeMax = 10, kSessionTimeMax = 16,
                               kContactsMax = 4, kVersionMax = 5, kWorkHoursMax = 7, kBalanceMax = 10,
                               kDeviceClockMax = 17, kStatsAddressMax = 64;

  std::uint32_t DeviceId = 0;  // 0 while the place is not yet filled from the list
  std::uint32_t FactorySerial = 0;
  std::int32_t DirectoryIndex = -1;  // index into the device directory, -1 for none
  bool HasStats = false;
  // Texts are Windows-1251 bytes, as the device sent them.
  std::string StatsText;
  std::string ModemType;
  std::string SessionTime;
  std::uint8_t SignalLevel = 0;  // 0 to 31; 99 is undefined
  std::string Contacts;
  std::uint16_t Reconnects = 0;
  std::string Version;
  std::string WorkHours;
  std::string Balance;
  std::string DeviceClock;
  bool HasAddress = false;
  std::string StatsAddress;

  // The row's place in the list the broker sent, which sorting does not change.
  std::size_t ListIndex = 0;
};

}  // namespace tarv::quelm
