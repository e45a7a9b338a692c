// The 108 console parameters of a TARV-5: keyword, caption, the firmware that knows them, groups.
#pragma once

#include <array>
#include <cstdint>

namespace tarv::balvik {

inline constexpr int kParamCount = 108;

// Console keyword of parameter i (0..107); some contain a space ("PARAM_ACTIVE 1").
const char* ParamNames(int i);
// Russian caption of parameter i (UTF-8).
const char* ParamCaptions(int i);
// Firmware version times 100 from which the device knows parameter i.
std::uint16_t ParamMinVersion(int i);

// Never written; grid rows not editable.
inline constexpr std::array<int, 5> ReadOnlyParams = {1, 4, 5, 7, 35};
// Parameters of firmware 1.83 only.
inline constexpr std::array<int, 3> Old183Params = {22, 36, 37};
inline constexpr std::array<int, 15> NewIn200Params = {44, 45, 46, 47, 48, 49, 50, 60,
                                                       61, 72, 73, 84, 85, 96, 97};
inline constexpr std::array<int, 7> NewIn305Params = {62, 74, 86, 98, 99, 100, 101};
inline constexpr std::array<int, 4> NewIn307Params = {102, 103, 104, 105};

bool IsReadOnlyParam(int i);
bool IsOld183Param(int i);

// Indices of parameters named in the rules.
inline constexpr int kHardnumParam = 0;
inline constexpr int kCurrentSimCardParam = 14;

}  // namespace tarv::balvik
