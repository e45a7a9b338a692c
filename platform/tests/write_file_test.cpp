/*
 * Tests WriteFileAtomically in a temporary folder for this process and reads results back with
 * ReadWholeFile. The cases cover four things: that replacing a file keeps its permission bits;
 * that writing through symbolic links lands in their final target; that a link cycle gives ELOOP;
 * and that a write past RLIMIT_FSIZE fails with EFBIG while keeping the old contents. Entries and
 * Leftovers count the folder's entries to show that no temporary file stays behind. A temporary
 * has a suffix after ".txt", so its extension is not ".txt".
 */
#include "platform/write_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/read_file.h"
#include "platform/this_process.h"

using tarv::platform::ReadWholeFile;
using tarv::platform::WriteFileAtomically;

namespace fs = std::filesystem;

class WriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("write_file_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "f.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Contents(const fs::path& p) {
    std::string s;
    // EXPECT rather than ASSERT: a failed read is reported with the path, and the empty string is
    // returned.
    EXPECT_EQ(ReadWholeFile(p.string(), s), 0) << p;
    return s;
  }
  static long Entries(const fs::path& folder) { return std::distance(fs::directory_iterator(folder), {}); }
  // Files of the folder that are not ".txt" files: temporaries left behind.
  static long Leftovers(const fs::path& folder) {
    long n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() != ".txt";
    return n;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(WriteFile, ReplacesAndKeepsPermissionBits) {
  ASSERT_EQ(WriteFileAtomically(path_, "old"), 0);
  // The second write replaces the file, yet the 0640 set here must carry over.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(WriteFileAtomically(path_, "new"), 0);
  EXPECT_EQ(Contents(path_), "new");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir_), 1);  // no temporary left
}

// A dotfiles set-up: the program's file is a link into another folder. The save goes into the link's final
// target, the links stay links, and no temporary file is left on either side.
TEST_F(WriteFile, WritesThroughSymbolicLinksIntoTheirTarget) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link (in dir_/home) -> what it holds
    const char* target;                                      // the file written, below dir_
    bool target_exists;
  };
  // A link text that starts with '@' has the '@' replaced by dir_: "@/dots/f.txt" becomes
  // dir_/dots/f.txt. Other link texts are relative to dir_/home. In the fourth case,
  // "../dots/f.txt" itself holds "real.txt", so the chain ends at dots/real.txt.
  const Case cases[] = {
      {"absolute", {{"f.txt", "@/dots/f.txt"}}, "dots/f.txt", true},
      {"relative", {{"f.txt", "../dots/f.txt"}}, "dots/f.txt", true},
      {"chain", {{"f.txt", "g.txt"}, {"g.txt", "../dots/f.txt"}}, "dots/f.txt", true},
      {"to a link in the target folder", {{"f.txt", "../dots/f.txt"}, {"../dots/f.txt", "real.txt"}}, "dots/real.txt", true},
      {"dangling", {{"f.txt", "../dots/new.txt"}}, "dots/new.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from freshly made, empty folders.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "dots");
    const fs::path target = dir_ / c.target;
    if (c.target_exists) {
      ASSERT_EQ(WriteFileAtomically(target.string(), "old"), 0);
    }
    for (const auto& [link, to] : c.links) {
      const std::string held = to[0] == '@' ? dir_.string() + (to + 1) : to;
      fs::create_symlink(held, dir_ / "home" / link);
    }
    const fs::path path = dir_ / "home" / "f.txt";
    ASSERT_EQ(WriteFileAtomically(path.string(), "new text"), 0);
    EXPECT_EQ(Contents(target), "new text");
    for (const auto& [link, to] : c.links) EXPECT_TRUE(fs::is_symlink(dir_ / "home" / link)) << link;
    // After the rename, the final target is a regular file and not a link.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(Leftovers(dir_ / "home"), 0);
    EXPECT_EQ(Leftovers(dir_ / "dots"), 0);
  }
}

TEST_F(WriteFile, ALinkCycleIsRefused) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  // The hop limit in the link-following step runs out on a→b→a; nothing is created, so only the
  // two links remain.
  EXPECT_EQ(WriteFileAtomically((dir_ / "a").string(), "x"), ELOOP);
  EXPECT_EQ(Entries(dir_), 2);
}

TEST_F(WriteFile, AWritePastTheFileSizeLimitFailsAndKeepsTheOldFile) {
  ASSERT_EQ(WriteFileAtomically(path_, "old contents"), 0);
  // A small file-size limit stops root too; with the signal ignored the write fails with EFBIG.
  const pid_t child = fork();
  if (child == 0) {
    tarv::platform::IgnoreFileSizeSignal();
    // A four-byte limit is far below the new text; the child exits 0 only if the error returned is
    // EFBIG.
    rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteFileAtomically(path_, "a much longer new text") == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Contents(path_), "old contents");
  EXPECT_EQ(Entries(dir_), 1);
  // The link-following step and the regular-file check both pass for a missing path, and then the
  // temporary file cannot be made in the missing folder, which gives ENOENT.
  EXPECT_EQ(WriteFileAtomically((dir_ / "missing" / "f").string(), "x"), ENOENT);
}
