/*
 * Tests the white list end to end: reading single lines and whole texts, the sorted and merged
 * table that Load builds, the binary search over it, serial lookups, and the codes LoadFile
 * returns for a file, a missing path, a directory and a FIFO. Each table test parses text first,
 * then loads the result and checks Entries or IsSerialAllowed.
 */
#include "broker/white_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/regular_file.h"

namespace tarv::broker {
namespace {

struct LineCase {
  const char* line;
  bool gives;
  WhiteListEntry entry;
};

// The cases expect spaces between digits to be skipped, text around the number ignored, a start of
// 0 or an end not above the start refused, and any number above 2147483647 refused.
TEST(WhiteListLine, ReadsDigitsAndHyphens) {
  const LineCase cases[] = {
      {"100", true, {100, 0}},
      {"200-300", true, {200, 300}},
      {"12 56", true, {1256, 0}},
      {" SN: 4711 ok", true, {4711, 0}},
      {"5-", true, {5, 0}},
      {"0-5", true, {5, 0}},
      {"1-2-3", true, {2, 3}},
      {"0005", true, {5, 0}},
      {"2147483647", true, {2147483647, 0}},
      {"1-2147483647", true, {1, 2147483647}},
      {"", false, {}},
      {"abc", false, {}},
      {"0", false, {}},
      {"5-5", false, {}},
      {"9-3", false, {}},
      {"-5", false, {}},           // hyphen without a number before it
      {"5--9", false, {}},
      {"2147483648", false, {}},   // above the largest number
      {"1-99999999999999999999", false, {}},
  };
  for (const auto& c : cases) {
    // Starting from {77, 77} shows a parse that reports success without writing the entry.
    WhiteListEntry entry{77, 77};
    EXPECT_EQ(ParseWhiteListLine(c.line, entry), c.gives) << c.line;
    if (c.gives) {
      EXPECT_EQ(entry, c.entry) << c.line;
    }
  }
}

TEST(WhiteListText, AnyLineEnd) {
  // Blank lines give no entry, and a last line without a line end is still read.
  const std::vector<WhiteListEntry> expected = {{3, 0}, {1, 2}, {7, 0}, {9, 0}};
  EXPECT_EQ(ParseWhiteListText("3\r\n1-2\r\n\r\n7\n9"), expected);
  EXPECT_EQ(ParseWhiteListText("3\r1-2\r7\r9\r"), expected);
  EXPECT_EQ(ParseWhiteListText("3\n1-2\n7\n9\n"), expected);
}

TEST(WhiteListTable, SortsStableAndCoalesces) {
  WhiteList list;
  // Sorted by start: 3, 5, 5-9, 10-50, 15-20, 18-60; the single 5 never absorbs 5-9, 10-50 absorbs
  // 15-20 and then 18-60, giving 10-60.
  list.Load(ParseWhiteListText("5\n10-50\n15-20\n5-9\n18-60\n3"));
  const std::vector<WhiteListEntry> expected = {{3, 0}, {5, 0}, {5, 9}, {10, 60}};
  EXPECT_EQ(list.Entries(), expected);
  // The stable sort keeps 5-9 before 5, so the range absorbs the single 5.
  list.Load(ParseWhiteListText("5-9\n5"));
  EXPECT_EQ(list.Entries(), (std::vector<WhiteListEntry>{{5, 9}}));
}

TEST(WhiteListTable, FindPosGivesMatchOrFirstGreater) {
  const std::vector<WhiteListEntry> table = {{10, 0}, {20, 0}, {30, 0}};
  EXPECT_EQ(FindWhiteListPos(table, 0, 2, 20), 1);
  EXPECT_EQ(FindWhiteListPos(table, 0, 2, 5), 0);
  // 25 is absent, so the index of 30, the first greater start, is returned; 35 gives one past the
  // end.
  EXPECT_EQ(FindWhiteListPos(table, 0, 2, 25), 2);
  EXPECT_EQ(FindWhiteListPos(table, 0, 2, 35), 3);
  // An empty range (high -1) returns low unchanged.
  EXPECT_EQ(FindWhiteListPos(table, 0, -1, 35), 0);
}

struct LookupCase {
  const char* file;
  std::vector<std::uint32_t> admitted;
  std::vector<std::uint32_t> refused;
};

// The first case merges 200-300 and 250-400 into 200-400, but 101 stays refused because 100 is a
// single serial; the empty text admits only 0.
TEST(WhiteListTable, IsSerialAllowed) {
  const LookupCase cases[] = {
      {"100\n200-300\n250-400", {100, 200, 299, 400}, {199, 401, 101, 1}},
      {"10-50\n15-20\n18-25", {40, 19, 10, 50}, {51, 9}},
      {"5\n5-9", {5, 7, 9}, {10, 4}},
      {"5-9\n5", {5, 7, 9}, {10, 4}},
      {"5-9\n5\n30", {5, 7, 9, 30}, {10, 29, 31}},
      {"5-5\n9-3\n0-5", {5}, {3, 9, 4, 6}},
      {"7\n1000-2000", {7, 2000}, {2001, 8}},
      {"", {0}, {1, 4294967295u}},
  };
  for (const auto& c : cases) {
    WhiteList list;
    list.Load(ParseWhiteListText(c.file));
    for (auto s : c.admitted) EXPECT_TRUE(list.IsSerialAllowed(s)) << c.file << " / " << s;
    for (auto s : c.refused) EXPECT_FALSE(list.IsSerialAllowed(s)) << c.file << " / " << s;
  }
}

TEST(WhiteListFile, LoadsOrReportsMissingOrUnreadable) {
  char dir[] = "/tmp/white_list_testXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/enabl_hw.txt";
  WhiteList list;
  // Preloading an entry shows that a failed LoadFile still empties the table.
  list.Load({{1, 0}});
  EXPECT_EQ(list.LoadFile(path), ENOENT);
  EXPECT_TRUE(list.Entries().empty());

  // A CRLF file on disk, written without text-mode translation.
  std::ofstream(path, std::ios::binary) << "100\r\n200-300\r\n";
  EXPECT_EQ(list.LoadFile(path), 0);
  EXPECT_EQ(list.Entries(), (std::vector<WhiteListEntry>{{100, 0}, {200, 300}}));

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "no numbers\r\n";
  EXPECT_EQ(list.LoadFile(path), 0);  // exists: an empty table that admits only 0
  EXPECT_FALSE(list.IsSerialAllowed(100));
  EXPECT_TRUE(list.IsSerialAllowed(0));

  const std::string folder = std::string(dir) + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // A directory exists but its read fails with EISDIR.
  EXPECT_EQ(list.LoadFile(folder), EISDIR);  // exists but cannot be read
  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(list.LoadFile(fifo), tarv::platform::kNotRegularFile);  // never waits for a writer
  EXPECT_TRUE(list.Entries().empty());

  // Removes everything the test created, contents before their directory.
  std::remove(fifo.c_str());
  std::remove(path.c_str());
  ::rmdir(folder.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace tarv::broker
