// What a running process holds, read from /proc: resident memory, CPU time, open files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tarv::testing {

// VmRSS in bytes; 0 when the process is gone.
std::uint64_t ResidentBytes(pid_t pid);
// User plus system time in seconds.
double CpuSeconds(pid_t pid);
// Open file descriptors.
std::size_t OpenFiles(pid_t pid);

}  // namespace tarv::testing
