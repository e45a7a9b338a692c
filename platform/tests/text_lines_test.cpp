/*
 * Checks that ForEachLine calls once per line, whichever line ends are mixed in the text.
 */
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarv::platform {
namespace {

TEST(TextLines, OneCallPerLineWhateverTheLineEnds) {
  std::vector<std::string> lines;
  // CR LF, LF and a lone CR each end one line, and the empty line between two LFs is reported.
  ForEachLine("a\r\nb\n\nc\rd", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c", "d"}));
  lines.clear();
  // The final CR LF adds no empty line, so this gives "a" and one empty line.
  ForEachLine("a\r\n\r\n", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", ""}));
}

}  // namespace
}  // namespace tarv::platform
