// The signal level in a "+CSQ:" reply.
#pragma once

#include <optional>
#include <string_view>

namespace tarv::balvik {

// t is the trimmed reply. The value text runs from after "+CSQ:" to the first "," or the end; nothing when
// there is no "+CSQ:" or the value text is empty, else the value read as a decimal number with leading
// blanks allowed, 0 when it is no number (99: not detectable).
std::optional<int> ParseCsqLevel(std::string_view t);

}  // namespace tarv::balvik
