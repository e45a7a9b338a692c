// Text from the device made fit to stand in a proposed file name.
#pragma once

#include <string>
#include <string_view>

namespace tarv::balvik {

// text with "/" and control characters turned into "_".
std::string FileNamePart(std::string_view text);

}  // namespace tarv::balvik
