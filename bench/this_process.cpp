/*
 * Raises the open-file soft limit to its hard limit, and finds this executable's folder through
 * /proc/self/exe, falling back to "." when the link can't be read.
 */
#include "bench/this_process.h"

#include <sys/resource.h>
#include <unistd.h>

namespace tarv::bench {

void RaiseFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

std::string OwnFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/'));
}

}  // namespace tarv::bench
