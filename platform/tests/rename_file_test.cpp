/*
 * Tests RenameNoReplace in a temporary folder for this process. The first rename moves a.bin to
 * a.BAK and returns 0. The second, with a.BAK already there, returns EEXIST and leaves both files'
 * contents as they were.
 */
#include "platform/rename_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/read_file.h"

namespace {

TEST(RenameNoReplace, MovesAFileButNeverOverAnother) {
  const auto dir = std::filesystem::temp_directory_path() / ("rename_file_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string a = (dir / "a.bin").string(), b = (dir / "a.BAK").string();
  std::ofstream(a) << "new";
  ASSERT_EQ(tarv::platform::RenameNoReplace(a, b), 0);
  EXPECT_FALSE(std::filesystem::exists(a));
  std::ofstream(a) << "newer";
  // The failure comes back as the errno value, not as -1.
  EXPECT_EQ(tarv::platform::RenameNoReplace(a, b), EEXIST);
  std::string backup, kept;
  ASSERT_EQ(tarv::platform::ReadWholeFile(b, backup), 0);
  EXPECT_EQ(backup, "new");
  ASSERT_EQ(tarv::platform::ReadWholeFile(a, kept), 0);
  EXPECT_EQ(kept, "newer");
  std::filesystem::remove_all(dir);
}

}  // namespace
