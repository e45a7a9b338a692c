// Reads a whole file.
#pragma once

#include <string>

namespace tarv::platform {

// The file's bytes into text; 0 on success, else the errno of the failure (ENOENT when it is missing,
// EISDIR or kNotRegularFile at once when a folder, a FIFO, a device or a socket is there).
int ReadWholeFile(const std::string& path, std::string& text);

}  // namespace tarv::platform
