// The configurator's two values of each parameter.
#pragma once

#include <array>
#include <string>

#include "param_table.h"

namespace tarv::balvik {

struct TConfig {
  std::string EditValue;    // what the user edits and the write session sends
  std::string DeviceValue;  // last read from the device or last written to it successfully

  // Exact, case-sensitive comparison.
  bool Changed() const { return EditValue != DeviceValue; }
};

// Indexed by the parameter index.
using Config = std::array<TConfig, kParamCount>;

}  // namespace tarv::balvik
