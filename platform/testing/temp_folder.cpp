#include "platform/testing/temp_folder.h"

#include <cstdlib>

namespace tarv::testing {

std::string NewTempFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the path, e.g. /tmp/tarv-test-
  // followed by six new characters.
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace tarv::testing
