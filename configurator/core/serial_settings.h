// The serial settings of the console link, as the start page's controls give them.
#pragma once

#include <QtGlobal>
#include <array>

namespace tarv::balvik {

// Baud list index ("2400" .. "115200") to the port's rate.
inline constexpr std::array<qint32, 7> BaudRateMap = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

inline constexpr const char* kParityNames[] = {"NONE", "EVEN", "ODD"};

struct SerialSettings {
  int com_number = 1;   // NumCom, 1..255
  int baud_index = 4;   // BoudrCOM, "38400"
  int parity_index = 0; // ParityCOM: none, even, odd
};

// The time-out and attempt limits of the start page.
inline constexpr int kMinTimeoutMs = 500, kMaxTimeoutMs = 50000, kDefaultTimeoutMs = 1000;
inline constexpr int kMinAttempts = 1, kMaxAttempts = 5, kDefaultAttempts = 2;

}  // namespace tarv::balvik
