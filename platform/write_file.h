// Writes a whole file so that a reader sees either the old one or the new one.
#pragma once

#include <string>
#include <string_view>

namespace tarv::platform {

// Writes bytes to a temporary file beside path, flushes it and renames it over path; the new file
// keeps the old one's permission bits (0644 for a new file, less the umask). 0 on success, else the
// errno of the failure, and the old file is left as it was.
int WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tarv::platform
