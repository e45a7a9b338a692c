// Reads a whole file.
#pragma once

#include <string>

namespace tarv::platform {

// The file's bytes into text; 0 on success, else the errno of the failure (ENOENT when it is missing).
int ReadWholeFile(const std::string& path, std::string& text);

}  // namespace tarv::platform
