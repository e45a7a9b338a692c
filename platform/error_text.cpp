/*
 * Turns an errno value into text, with its own wording for kNotRegularFile.
 */
#include "platform/error_text.h"

#include <cstring>

#include "platform/regular_file.h"

namespace tarv::platform {

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return std::strerror(error);
}

}  // namespace tarv::platform
