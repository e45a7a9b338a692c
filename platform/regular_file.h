// Opening a file that must be a regular file: a FIFO, a device, a folder or a socket in its place is
// refused at once, never waited on.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarv::platform {

// The error of a file that is there but is a FIFO, a device or a socket (a folder gives EISDIR); beyond
// every errno value.
inline constexpr int kNotRegularFile = 0x10000;

// 0 when nothing is at path or a regular file is there (symbolic links followed), else EISDIR,
// kNotRegularFile or the errno of a failed stat.
int CheckRegularFile(const std::string& path);

// open(2) of path with flags (O_CLOEXEC and O_NOCTTY added), refused before and after the open when
// the file is not a regular file; the open itself never blocks, and the descriptor is in blocking mode
// again. The descriptor, or -1 with errno set (kNotRegularFile among its values).
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

}  // namespace tarv::platform
