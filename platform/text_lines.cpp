/*
 * Splits text into lines for ForEachLine by finding the next CR or LF, then stepping past two
 * characters for CR LF and one otherwise.
 */
#include "platform/text_lines.h"

namespace tarv::platform {

void ForEachLine(std::string_view text, const std::function<void(std::string_view line)>& each) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(pos, end - pos));
    // For "a\r\n", end is 1 and CR LF matches, so pos becomes 3, the size, and the loop stops
    // without an empty line.
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

}  // namespace tarv::platform
