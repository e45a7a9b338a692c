// This process: its file limit and its executable.
#pragma once

#include <string>

namespace tarv::platform {

// Raises RLIMIT_NOFILE to its hard limit, so that thousands of sockets can be open.
void RaiseFileLimit();
// The full path of this executable, and its folder ("." when unknown).
std::string OwnExecutable();
std::string OwnFolder();

}  // namespace tarv::platform
