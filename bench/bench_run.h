// The benchmark: Dorvel against the anchor relay and a direct loopback baseline, measured in turns in one
// run and printed as one table.
#pragma once

#include <string>

namespace tarv::bench {

struct BenchOptions {
  std::string dorvel;       // path of the Dorvel binary
  std::string anchor;       // path of tarv-anchor
  std::string bench;        // this program, started again as the baseline's echo server
  unsigned debug_level = 0;  // Dorvel's DebugLevel
  unsigned devices = 5000;  // device connections in all, the busy pairs' devices included
  unsigned threads = 1;     // load generator threads (each of the three targets has its own)
  double seconds = 2.0;     // per round-trip cell
  unsigned rounds = 1;      // of the round-trip grid
  std::string work_dir;
};

int RunBenchmark(const BenchOptions& options);

}  // namespace tarv::bench
