#include "bench/soak_run.h"

namespace tarv::bench {

int RunSoak(const SoakOptions&) { return 1; }

}  // namespace tarv::bench
