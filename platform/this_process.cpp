/*
 * Settings that apply to the whole process: the open-file limit raised to its hard limit, SIGXFSZ
 * ignored, and the path and folder of the executable read from /proc/self/exe.
 */
#include "platform/this_process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace tarv::platform {

void RaiseFileLimit() {
  rlimit r{};
  // The limit is raised only when the soft limit is below the hard one; a failed getrlimit or
  // setrlimit is ignored.
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::string OwnExecutable() {
  char path[4096];
  // readlink adds no terminating null, so n is used as the length; a failure gives an empty
  // string, for which OwnFolder returns ".".
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string OwnFolder() {
  const std::string exe = OwnExecutable();
  const auto slash = exe.rfind('/');
  // Everything before the last slash: "/opt/app/bin/tool" gives "/opt/app/bin".
  return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

}  // namespace tarv::platform
