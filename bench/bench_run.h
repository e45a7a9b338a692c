// The benchmark: Dorvel against a direct loopback baseline, printed as one table.
#pragma once

#include <string>
#include <vector>

namespace tarv::bench {

struct BenchOptions {
  std::string dorvel;                      // path of the Dorvel binary
  std::vector<unsigned> debug_levels{1, 0};  // one broker column each
  unsigned devices = 5000;                 // device connections in all, the busy pairs' devices included
  unsigned threads = 4;                    // load generator threads
  double seconds = 2.0;                    // per round-trip cell
  std::string work_dir;
};

int RunBenchmark(const BenchOptions& options);

}  // namespace tarv::bench
