// Writes a whole file so that a reader sees either the old one or the new one.
#pragma once

#include <string>
#include <string_view>

namespace tarv::platform {

// Writes bytes to a temporary file beside path, flushes it, renames it over path and syncs the folder.
// A path that is a symbolic link is written through to the link's final target, and the link stays; a
// target that is there but is not a regular file (a folder, a FIFO, a device, a socket) is refused with
// EISDIR or kNotRegularFile and left alone. The new file keeps the old one's permission bits (0644 for a
// new file, less the umask). 0 on success, else the errno of the failure; the temporary file is gone, and
// unless the folder's sync failed the old file is left as it was.
int WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tarv::platform
