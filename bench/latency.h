// Percentiles of round-trip samples in nanoseconds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tarv::bench {

struct Latency {
  double p50_us = 0, p99_us = 0, p999_us = 0;
  std::size_t count = 0;
};

// Takes the samples by value so that sorting leaves the caller's vector untouched. Index floor(q *
// (n - 1)): of 1000 samples, p99 is index 989 and p999 is index 998, converted from ns to µs.
inline Latency Percentiles(std::vector<std::uint32_t> ns) {
  Latency l;
  l.count = ns.size();
  if (ns.empty()) return l;
  std::sort(ns.begin(), ns.end());
  auto at = [&ns](double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(ns.size() - 1));
    return static_cast<double>(ns[i]) / 1000.0;
  };
  l.p50_us = at(0.50);
  l.p99_us = at(0.99);
  l.p999_us = at(0.999);
  return l;
}

}  // namespace tarv::bench
