// This load generator's own process: its file limit and its folder.
#pragma once

#include <string>

namespace tarv::bench {

// Raises RLIMIT_NOFILE to its hard limit.
void RaiseFileLimit();
// The folder of this executable (build/bin/).
std::string OwnFolder();

}  // namespace tarv::bench
