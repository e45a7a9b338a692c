// A new folder of a test's own under $TMPDIR (else /tmp).
#pragma once

#include <string>

namespace tarv::testing {

// The new folder's path, named prefix and six random characters; empty when it cannot be made.
std::string NewTempFolder(const std::string& prefix);

}  // namespace tarv::testing
