// Runs a save with files limited to a few bytes, so that writing fails with EFBIG (root included).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace tarv::testing {

// Calls save() with RLIMIT_FSIZE at limit bytes and SIGXFSZ ignored; both are restored after.
template <typename Save>
auto WithFileSizeLimit(rlim_t limit, Save save) {
  rlimit saved{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = limit;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto result = save();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

}  // namespace tarv::testing
