/*
 * Reads single facts about a process from its /proc files. Each function opens the file afresh and
 * returns 0 or false when it cannot read it, as when the process is gone.
 */
#include "platform/testing/process_usage.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace tarv::testing {
namespace {

std::string ProcPath(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

}  // namespace

std::uint64_t ResidentBytes(pid_t pid) {
  std::ifstream f(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

double CpuSeconds(pid_t pid) {
  std::ifstream f(ProcPath(pid, "stat"));
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: the fields are counted from its end.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // After ")" come a space and field 3; utime and stime are fields 14 and 15, in clock ticks, so
  // 250 + 50 ticks at 100 per second give 3.0 s.
  std::istringstream in(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t OpenFiles(pid_t pid) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(ProcPath(pid, "fd").c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

bool SignalBlocked(pid_t pid, int signal) {
  std::ifstream f(ProcPath(pid, "status"));
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

bool MainThreadPolls(pid_t pid) {
  std::ifstream f(ProcPath(pid, "syscall"));
  long number = -1;
  f >> number;
  // The first field is the syscall number while the thread is blocked; "running" fails the read
  // and leaves -1.
  return number == 7 || number == 271;  // poll, ppoll
}

}  // namespace tarv::testing
