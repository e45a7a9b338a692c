// The broker's monotonic millisecond tick.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarv::broker {

using Tick = std::int64_t;

inline Tick NowTick() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tarv::broker
