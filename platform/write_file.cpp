#include "platform/write_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/regular_file.h"

namespace tarv::platform {
namespace {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once every symbolic link on its last part is followed; it need not exist
// (a link to a file not yet written). 0, or ELOOP for a cycle and the errno of a failed read.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
    if (n < 0) return errno == EINVAL || errno == ENOENT ? 0 : errno;  // not a link, or nothing there
    if (n == static_cast<ssize_t>(sizeof link)) return ENAMETOOLONG;
    const std::string next(link, static_cast<std::size_t>(n));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
  return ELOOP;
}

// A power cut after the rename keeps the new name only once the folder is on disk too.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return error == EINVAL ? 0 : error;  // a file system that cannot sync a folder
}

}  // namespace

int WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::string target;
  if (const int error = FollowLinks(path, target); error != 0) return error;
  if (const int error = CheckRegularFile(target); error != 0) return error;
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat old {};
  mode_t mode;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0644 & ~mask;
  }
  int error = ::fchmod(fd, mode) != 0 ? errno : 0;
  if (!error) error = WriteAll(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  return SyncFolder(FolderOf(target));
}

}  // namespace tarv::platform
