// Renames a file without ever replacing another one.
#pragma once

#include <string>

namespace tarv::platform {

// Renames from to to; fails with EEXIST when to exists (a plain rename would replace it). 0 on success,
// else the errno of the failure.
int RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace tarv::platform
