/*
 * Refuses non-regular files without blocking: OpenRegularFile checks the path with stat or lstat,
 * opens with O_NONBLOCK so a FIFO cannot stall the open, checks the descriptor with fstat, then
 * clears O_NONBLOCK. CheckRegularFile does only the path check.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarv::platform {
namespace {

int KindError(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

int CheckRegularFile(const std::string& path) {
  struct stat st {};
  // ENOENT gives 0, because nothing at path is allowed.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  return KindError(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  // A look first, so that no device is opened at all; the fstat below covers a swap in between.
  struct stat st {};
  const int looked = (flags & O_NOFOLLOW) ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  // With O_NOFOLLOW, lstat sees a symbolic link itself; it is left to open, which refuses to
  // follow it.
  if (looked == 0 && !S_ISLNK(st.st_mode)) {
    if (const int error = KindError(st.st_mode)) return Fail(error);
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return -1;
  int error = ::fstat(fd, &st) != 0 ? errno : KindError(st.st_mode);
  if (!error && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error) {
    ::close(fd);
    return Fail(error);
  }
  return fd;
}

}  // namespace tarv::platform
