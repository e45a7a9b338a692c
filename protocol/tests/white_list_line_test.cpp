/*
 * Checks that ReadWhiteListLine tells a line with an entry apart from one with none and from an
 * unconvertible one, and that the entry is only written for kEntry.
 */
#include "protocol/white_list_line.h"

#include <gtest/gtest.h>

namespace tarv::protocol {
namespace {

TEST(WhiteListLineReader, TellsNoEntryFromUnconvertible) {
  const struct {
    const char* line;
    WhiteListLine result;
  } cases[] = {
      {"10-0", WhiteListLine::kEntry},          {"12a56", WhiteListLine::kEntry},
      {"", WhiteListLine::kNoEntry},            {"abc", WhiteListLine::kNoEntry},
      {"0", WhiteListLine::kNoEntry},           {"7-3", WhiteListLine::kNoEntry},
      {"300-300", WhiteListLine::kNoEntry},     {"-5", WhiteListLine::kUnconvertible},
      {"5--9", WhiteListLine::kUnconvertible},  {"x-", WhiteListLine::kUnconvertible},
      {"2147483648", WhiteListLine::kUnconvertible},
      {"1-2147483648", WhiteListLine::kUnconvertible},
  };
  for (const auto& c : cases) {
    // Preset to 77 so that any write on a non-entry line would show.
    WhiteListEntry entry{77, 77};
    EXPECT_EQ(ReadWhiteListLine(c.line, entry), c.result) << c.line;
    if (c.result != WhiteListLine::kEntry) {
      EXPECT_EQ(entry, (WhiteListEntry{77, 77})) << c.line;
    }
  }
}

}  // namespace
}  // namespace tarv::protocol
