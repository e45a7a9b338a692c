#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/error_text.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tarv::platform;

struct Special {
  const char* name;
  std::function<bool(const std::string&)> make;  // false: cannot be made here (the case is skipped)
  int error;
};

bool MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

const Special kSpecials[] = {
    {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, kNotRegularFile},
    // A node of the null device: mknod needs root.
    {"device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     kNotRegularFile},
    {"folder", [](const std::string& p) { return fs::create_directory(p); }, EISDIR},
    {"socket", MakeSocket, kNotRegularFile},
};

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("regular_file_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each kind, in place of the file and behind a link: reads, saves and appends are refused at once, and
// the thing itself stays what it was, with nothing left beside it.
TEST_F(RegularFile, RefusesEveryOtherKindInPlaceOrBehindALink) {
  for (const Special& s : kSpecials) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (linked ? " behind a link" : ""));
      fs::remove_all(dir_);
      fs::create_directories(dir_ / "other");
      const std::string target = (dir_ / "other" / "t").string();
      if (!s.make(target)) {
        ASSERT_EQ(errno, EPERM) << std::strerror(errno);
        continue;
      }
      const std::string path = linked ? (dir_ / "f.ini").string() : target;
      if (linked) fs::create_symlink(target, path);
      struct stat before {};
      ASSERT_EQ(::lstat(target.c_str(), &before), 0);

      std::string text;
      EXPECT_EQ(ReadWholeFile(path, text), s.error);
      EXPECT_EQ(WriteFileAtomically(path, "new"), s.error);
      errno = 0;
      EXPECT_EQ(OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644), -1);
      EXPECT_EQ(errno, s.error);
      EXPECT_EQ(CheckRegularFile(path), s.error);

      struct stat after {};
      ASSERT_EQ(::lstat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(path));
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "other"), {}), 1);
    }
  }
}

// The descriptor of a regular file is an ordinary blocking one; a missing file is ENOENT or is made.
TEST_F(RegularFile, OpensRegularFilesAsOpenDoes) {
  const std::string path = (dir_ / "f.log").string();
  EXPECT_EQ(CheckRegularFile(path), 0);
  EXPECT_EQ(OpenRegularFile(path, O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::write(fd, "ab", 2), 2);
  ::close(fd);
  EXPECT_EQ(CheckRegularFile(path), 0);
  std::string text;
  EXPECT_EQ(ReadWholeFile(path, text), 0);
  EXPECT_EQ(text, "ab");
  // A link that the caller refuses to follow stays refused.
  fs::create_symlink(path, dir_ / "link");
  EXPECT_EQ(OpenRegularFile((dir_ / "link").string(), O_RDONLY | O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST(ErrorText, NamesTheRefusalAndErrnoValues) {
  EXPECT_EQ(ErrorText(kNotRegularFile), "Not a regular file");
  EXPECT_EQ(ErrorText(ENOENT), std::strerror(ENOENT));
}

}  // namespace
