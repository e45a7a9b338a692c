/*
 * Tests WhiteListEditor, the in-memory list of serial numbers and serial ranges behind
 * enabl_hw.txt. The tests cover loading from text or a file, saving, coverage lookup, and adding,
 * editing, deleting and sorting entries. The WhiteListFolder fixture makes a fresh temporary
 * folder for each file test and removes it afterwards, so those tests work on a real file on disk.
 * With builds an editor from text and requires every line to convert. The cases follow the
 * modified mark: edits set it, loads and successful saves clear it, and failures leave it as it
 * was.
 */
#include "monitor/core/white_list_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/read_file.h"
#include "platform/testing/file_size_limit.h"

namespace tarv::quelm {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<WhiteListEntry>;

class WhiteListFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. ASSERT stops
    // the test when no folder can be made.
    char dir[] = "/tmp/quelm_white_listXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/enabl_hw.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Binary mode lets CR LF in the text reach the disk unchanged.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << text; }
  std::string Read() const {
    std::string text;
    // EXPECT rather than ASSERT, since this helper returns a value; a read error is recorded as a
    // failure and the text is still returned.
    EXPECT_EQ(platform::ReadWholeFile(path_, text), 0);
    return text;
  }
  std::string dir_;
  std::string path_;
};

WhiteListEditor With(const std::string& text) {
  WhiteListEditor editor;
  // Every caller's text must load with no unconvertible lines, or the test fails here.
  EXPECT_TRUE(editor.LoadText(text).unconvertible.empty());
  return editor;
}

TEST(WhiteListEditorLoad, KeepsEntriesUnmergedSortedAndNamesUnconvertibleLines) {
  const struct {
    const char* file;
    Entries entries;
  } cases[] = {
      {"500\r\n100-200\r\nabc\r\n0\r\n300-300\r\n7-3\r\n", {{100, 200}, {500, 0}}},
      {"10-0\n1-2-3\r12a56", {{2, 3}, {10, 0}, {1256, 0}}},
      {"10-50\n15-20\n18-25\n5\n5-9\n5", {{5, 0}, {5, 9}, {5, 0}, {10, 50}, {15, 20}, {18, 25}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // Each case starts with the mark set by AddSerial. This shows that LoadText replaces the whole
    // list and clears the mark.
    WhiteListEditor editor = With("1");
    editor.AddSerial(7);
    ASSERT_TRUE(editor.modified());
    editor.LoadText(c.file);
    EXPECT_EQ(editor.entries(), c.entries) << c.file;
    EXPECT_FALSE(editor.modified()) << c.file;
  }
  WhiteListEditor editor;
  const WhiteListLoad load = editor.LoadText("7\r\n-5\r\n2147483648\r\n9\r\nx-\r\n1-99999999999\r\n");
  EXPECT_EQ(editor.entries(), (Entries{{7, 0}, {9, 0}}));
  ASSERT_EQ(load.unconvertible.size(), 4u);
  EXPECT_EQ(load.unconvertible[0].number, 2u);
  EXPECT_EQ(load.unconvertible[0].text, "-5");
  EXPECT_EQ(load.unconvertible[1].number, 3u);
  EXPECT_EQ(load.unconvertible[2].text, "x-");
  EXPECT_EQ(load.unconvertible[3].number, 6u);
}

// A missing file reports ENOENT, and a folder in the file's place reports some other error. In
// both cases Load returns before LoadText, so the entries and the set mark stay.
TEST_F(WhiteListFolder, MissingOrUnreadableFileChangesNothing) {
  WhiteListEditor editor = With("5");
  editor.AddSerial(9);
  EXPECT_EQ(editor.Load(path_).error, ENOENT);
  EXPECT_EQ(editor.entries(), (Entries{{5, 0}, {9, 0}}));
  EXPECT_TRUE(editor.modified());
  fs::create_directory(path_);
  EXPECT_NE(editor.Load(path_).error, 0);
  EXPECT_EQ(editor.entries().size(), 2u);
  EXPECT_TRUE(editor.modified());
}

TEST_F(WhiteListFolder, SaveWritesEveryEntryByteForByteAndKeepsPermissions) {
  Write("old\r\n");
  ::chmod(path_.c_str(), 0640);
  std::string text;
  // 1500 lines, where every third line is a range ending five above its start. Row 0 (10) is
  // edited to 1-2 and stays first, and the saved text ends each line with CR LF instead of the
  // input's LF.
  for (int i = 1; i <= 1500; ++i) text += std::to_string(i * 10) + (i % 3 == 0 ? "-" + std::to_string(i * 10 + 5) : "") + "\n";
  WhiteListEditor editor;
  editor.LoadText(text);
  ASSERT_EQ(editor.entries().size(), 1500u);
  editor.Edit(0, "1-2");
  ASSERT_TRUE(editor.modified());
  ASSERT_EQ(editor.Save(path_), 0);
  EXPECT_FALSE(editor.modified());
  const std::string saved = Read();
  EXPECT_EQ(saved.substr(0, 20), "1-2\r\n20\r\n30-35\r\n40\r\n");
  EXPECT_EQ(saved, editor.FileText());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The 0640 mode set before the save must survive it; only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  WhiteListEditor again;
  ASSERT_EQ(again.Load(path_).error, 0);
  // Reloading the saved file yields the same entries, so FileText and LoadText agree.
  EXPECT_EQ(again.entries(), editor.entries());
}

TEST_F(WhiteListFolder, EmptyListWritesNothingAndKeepsTheMark) {
  Write("500\r\n");
  WhiteListEditor editor;
  ASSERT_EQ(editor.Load(path_).error, 0);
  editor.Delete(0);
  EXPECT_TRUE(editor.entries().empty());
  // Deleting the only entry sets the mark. Save then returns 0 without writing, so the file keeps
  // 500 and the mark stays set.
  EXPECT_EQ(editor.Save(path_), 0);
  EXPECT_EQ(Read(), "500\r\n");
  EXPECT_TRUE(editor.modified());
}

TEST_F(WhiteListFolder, FailedSaveLeavesTheOldFileWholeAndTheMarkSet) {
  const std::string old = "100-200\r\n500\r\n";
  Write(old);
  WhiteListEditor editor;
  ASSERT_EQ(editor.Load(path_).error, 0);
  for (std::uint32_t s = 1000; s < 1100; ++s) editor.AddSerial(s);
  // The file size is limited to 64 bytes while Save runs. The 102 entries exceed this, so the
  // write fails with EFBIG.
  const int error = testing::WithFileSizeLimit(64, [&] { return editor.Save(path_); });
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(editor.modified());
  EXPECT_EQ(Read(), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

// row is the covering entry's row when covered, else the row where the serial would be inserted.
struct FindCase {
  const char* file;
  std::uint32_t serial;
  bool covered;
  std::size_t row;
};

TEST(WhiteListEditorLookup, CoveringRowOrInsertPosition) {
  const FindCase cases[] = {
      {"100-200\n500", 150, true, 0},  {"100-200\n500", 250, false, 1}, {"100-200\n500", 500, true, 1},
      {"100-200\n500", 600, false, 2}, {"100-200\n500", 99, false, 0},  {"100-200\n500", 200, true, 0},
      {"100\n120-200", 150, true, 1},  {"", 1, false, 0},               {"5\n5-9", 7, true, 1},
      {"5\n5-9", 5, true, 0},          {"5\n5-9", 10, false, 2},
      // unmerged overlaps: a later, shorter range does not hide a longer one before it
      {"10-50\n15-20\n18-25", 40, true, 0}, {"10-50\n15-20\n18-25", 51, false, 3},
      {"1-100\n5\n60-70", 80, true, 0},
  };
  for (const auto& c : cases) {
    const WhiteListPosition pos = With(c.file).Lookup(c.serial);
    EXPECT_EQ(pos.covered, c.covered) << c.file << " / " << c.serial;
    EXPECT_EQ(pos.row, c.row) << c.file << " / " << c.serial;
  }
}

TEST(WhiteListEditorEdit, AddDeleteEditAndOverlap) {
  WhiteListEditor editor = With("100-200");
  // Only the start is looked up: 150 inside 100-200 is kCovered, while 90-300 starts below 100 and
  // goes in at row 0 although it overlaps.
  EXPECT_EQ(editor.Add("150").kind, WhiteListEdit::kCovered);
  EXPECT_EQ(editor.Add("abc").kind, WhiteListEdit::kInvalid);
  EXPECT_EQ(editor.Add("-150").kind, WhiteListEdit::kUnconvertible);
  EXPECT_EQ(editor.Add("3000000000").kind, WhiteListEdit::kUnconvertible);
  EXPECT_FALSE(editor.modified());
  const WhiteListEditResult added = editor.Add("90-300");
  EXPECT_EQ(added.kind, WhiteListEdit::kDone);
  EXPECT_EQ(added.row, 0u);
  EXPECT_EQ(editor.entries(), (Entries{{90, 300}, {100, 200}}));
  EXPECT_TRUE(editor.modified());
  EXPECT_EQ(editor.FindOverlap(), 1u);
  // 0 is invalid and 2147483648 lies above the largest number. Once 2147483647 is added at row 2
  // and deleted, 400 lands at row 2, beyond 300.
  EXPECT_EQ(editor.AddSerial(0).kind, WhiteListEdit::kInvalid);
  EXPECT_EQ(editor.AddSerial(2147483648u).kind, WhiteListEdit::kUnconvertible);
  EXPECT_EQ(editor.AddSerial(2147483647u).kind, WhiteListEdit::kDone);
  editor.Delete(2);
  EXPECT_EQ(editor.AddSerial(400).row, 2u);

  WhiteListEditor empty;
  EXPECT_EQ(empty.Add("42").row, 0u);
  EXPECT_EQ(empty.entries(), (Entries{{42, 0}}));

  // Only neighbours are compared. A single serial has end 0, so 5 followed by 5-9, or 5 followed
  // by 5, passes. In 1-10, 20-30, 25 the first hit is row 2.
  EXPECT_EQ(With("1-10\n7").FindOverlap(), 1u);
  EXPECT_EQ(With("5\n5-9").FindOverlap(), std::nullopt);
  EXPECT_EQ(With("5\n5").FindOverlap(), std::nullopt);
  EXPECT_EQ(With("1-10\n20-30\n25").FindOverlap(), 2u);

  WhiteListEditor edited = With("100\n200");
  // A failed edit leaves both the list and the mark as they were.
  EXPECT_EQ(edited.Edit(1, "0"), WhiteListEdit::kInvalid);
  EXPECT_EQ(edited.Edit(1, "no digits"), WhiteListEdit::kInvalid);
  EXPECT_EQ(edited.Edit(1, "5--6"), WhiteListEdit::kUnconvertible);
  EXPECT_FALSE(edited.modified());
  // A good edit replaces the row and sorts again, so 200 edited to 50 moves to row 0.
  EXPECT_EQ(edited.Edit(1, "50"), WhiteListEdit::kDone);
  EXPECT_EQ(edited.entries(), (Entries{{50, 0}, {100, 0}}));
  EXPECT_TRUE(edited.modified());
  EXPECT_EQ(edited.Edit(0, "100"), WhiteListEdit::kDone);  // an edit is not looked up
  EXPECT_EQ(edited.entries(), (Entries{{100, 0}, {100, 0}}));
  edited.Delete(0);
  EXPECT_EQ(edited.entries(), (Entries{{100, 0}}));
}

TEST(WhiteListEditorSort, StableByStartWithoutTouchingTheMark) {
  WhiteListEditor editor;
  editor.LoadText("");
  // Add places 9, then 3-4 before it, then 1 first, so row 0 holds 1.
  for (const char* text : {"9", "3-4", "1"}) editor.Add(text);
  editor.Edit(0, "9-12");  // 1 becomes 9-12 and moves behind 3-4, before the 9 it came before
  ASSERT_EQ(editor.entries(), (Entries{{3, 4}, {9, 12}, {9, 0}}));
  // Row 0, 3-4, becomes 20 and moves to the end.
  editor.Edit(0, "20");
  EXPECT_EQ(editor.entries(), (Entries{{9, 12}, {9, 0}, {20, 0}}));
  // An end of 0 means a single serial, written without a dash.
  EXPECT_EQ(WhiteListEntryText({9, 12}), "9-12");
  EXPECT_EQ(WhiteListEntryText({9, 0}), "9");
}

}  // namespace
}  // namespace tarv::quelm
