// Splits a text into its lines.
#pragma once

#include <functional>
#include <string_view>

namespace tarv::platform {

// Calls each(line) for every line of text, without its end; lines end in CR LF, LF or CR, and an end
// at the close of the text starts no further line.
void ForEachLine(std::string_view text, const std::function<void(std::string_view line)>& each);

}  // namespace tarv::platform
