// The reason of a failed file operation in words, for the programs' messages and logs.
#pragma once

#include <string>

namespace tarv::platform {

// strerror's text of an errno value in the user's locale; for kNotRegularFile "Not a regular file".
std::string ErrorText(int error);

}  // namespace tarv::platform
