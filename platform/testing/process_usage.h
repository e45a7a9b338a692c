// What a running process holds and where it waits, read from /proc: resident memory, CPU time, open files,
// its blocked signals, its main thread in poll.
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
// The signal is in the mask of blocked signals (a program that takes it through signalfd blocks it).
bool SignalBlocked(pid_t pid, int signal);
// The main thread sleeps in poll or ppoll: in an event loop (a desktop program runs none before its first
// box or its main loop).
bool MainThreadPolls(pid_t pid);

}  // namespace tarv::testing
