// This process: its file limits and its executable.
#pragma once

#include <string>

namespace tarv::platform {

// Raises RLIMIT_NOFILE to its hard limit, so that thousands of sockets can be open.
void RaiseFileLimit();
// Ignores SIGXFSZ: a write past the file-size limit (RLIMIT_FSIZE) then fails with EFBIG like any other
// write error instead of ending the program.
void IgnoreFileSizeSignal();
// The full path of this executable, and its folder ("." when unknown).
std::string OwnExecutable();
std::string OwnFolder();

}  // namespace tarv::platform
