// Reads a descriptor (a pipe, a terminal's master, a port) the way a test watches a program's output.
#pragma once

#include <chrono>
#include <string>

namespace tarv::testing {

// Whatever arrives on fd until text has come, the time is up or fd ends.
std::string ReadUntil(int fd, const std::string& text, std::chrono::milliseconds timeout);

}  // namespace tarv::testing
