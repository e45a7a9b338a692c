// The configurator's two values of each parameter.
#pragma once

#include <array>
#include <string>

#include "configurator/formats/param_table.h"

namespace tarv::balvik {

struct TConfig {
  std::string EditValue;    // what the user edits and the write session sends
  std::string DeviceValue;  // last read from the device or last written to it successfully
  // The device refused the last write of it or left it unanswered: what the device holds is not
  // known, whatever DeviceValue says, until a read or a write of it succeeds.
  bool WriteFailed = false;

  // Differs from the device: the exact, case-sensitive comparison, or a failed write.
  bool Changed() const { return WriteFailed || EditValue != DeviceValue; }
};

// Indexed by the parameter index.
using Config = std::array<TConfig, kParamCount>;

}  // namespace tarv::balvik
