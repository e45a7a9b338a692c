#include "platform/write_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/read_file.h"

using tarv::platform::ReadWholeFile;
using tarv::platform::WriteFileAtomically;

class WriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("write_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "f.txt").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Contents() {
    std::string s;
    EXPECT_EQ(ReadWholeFile(path_, s), 0);
    return s;
  }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(WriteFile, ReplacesAndKeepsPermissionBits) {
  ASSERT_EQ(WriteFileAtomically(path_, "old"), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  ASSERT_EQ(WriteFileAtomically(path_, "new"), 0);
  EXPECT_EQ(Contents(), "new");
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
}

TEST_F(WriteFile, AFailedWriteKeepsTheOldFile) {
  ASSERT_EQ(WriteFileAtomically(path_, "old contents"), 0);
  // A small file-size limit stops root too; the write fails with EFBIG instead of a signal.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteFileAtomically(path_, "a much longer new text") == EFBIG ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Contents(), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  EXPECT_EQ(WriteFileAtomically((dir_ / "missing" / "f").string(), "x"), ENOENT);
}
