// "COMn" names and the folder that maps them to devices.
#pragma once

#include <optional>
#include <string>

namespace tarv::platform {

// $TARV_COM_DIR when set, else $XDG_RUNTIME_DIR/tarv-com, else /tmp/tarv-com-<uid>.
std::string ComFolder();

// <COM folder>/COMn for a number 1..255.
std::string ComLinkPath(int number);

// The number of "COMn" (case-insensitive, 1..255); nothing for any other text.
std::optional<int> ComNumber(const std::string& name);

// The device path of "COMn": <COM folder>/COMn when that exists, else /dev/ttyS<n-1>.
// Any other name is returned unchanged.
std::string ResolveComPort(const std::string& name);

}  // namespace tarv::platform
