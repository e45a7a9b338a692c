// The names of the journal's event codes.
#pragma once

#include <string>

namespace tarv::balvik {

inline constexpr int kEventNameCount = 111;

// EventNames[code] for codes 0..110 (UTF-8); else "Событие с кодом :" and the code in two hex digits.
std::string EventName(int code);

}  // namespace tarv::balvik
