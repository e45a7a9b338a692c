/*
 * Opens path through OpenRegularFile and appends its bytes to text in 64 KiB reads until end of
 * file, retrying reads interrupted by a signal.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.h"

namespace tarv::platform {

int ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return errno;
  char buf[65536];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Bytes read before the error stay in text.
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

}  // namespace tarv::platform
