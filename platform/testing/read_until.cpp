/*
 * Collects a descriptor's output until a text appears in what has arrived so far, polling in 20 ms
 * slices so the deadline is checked between them.
 */
#include "platform/testing/read_until.h"

#include <poll.h>
#include <unistd.h>

namespace tarv::testing {

std::string ReadUntil(int fd, const std::string& text, std::chrono::milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or an error stops the wait; whatever arrived, with or without the text, is
    // returned.
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace tarv::testing
