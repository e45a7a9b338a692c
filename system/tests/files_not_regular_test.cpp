// Every program with FIFOs, device nodes and folders in place of its own files, as the real binaries: each
// starts at once (or stops) without waiting on one, ends on SIGTERM, and leaves them as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/broker_process.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Kind { kFifo, kDevice, kFolder };

struct Special {
  const char* file;  // in the program's own folder (Dorvel: its LogPath)
  Kind kind;
  bool linked;  // a symbolic link to the thing in another folder, else the thing in place
};

struct Program {
  const char* name;
  const char* binary;
  const char* home_variable;  // empty: Dorvel
  std::vector<std::string> args;
  std::vector<Special> files;
};

const Program kPrograms[] = {
    {"Telvo", TARV_TELVO, "TELVO_HOME", {},
     {{"Telvo.VIP", Kind::kFifo, false}, {"Telvo.VID", Kind::kDevice, true}, {"Telvo.ini", Kind::kFolder, true}}},
    {"Quelm", TARV_QUELM, "QUELM_HOME", {"1"},
     {{"Quelm.ini", Kind::kFifo, false}, {"Quelm.lng", Kind::kDevice, true}, {"tarv.db", Kind::kFifo, true}}},
    {"Balvik", TARV_BALVIK, "BALVIK_HOME", {},
     {{"Balvik.ini", Kind::kFifo, true}, {"Balvik.key", Kind::kFifo, false}}},
    {"Dorvel", "", "", {},
     {{"qorbroker.log", Kind::kFifo, false}, {"enabl_hw.txt", Kind::kDevice, true}, {"unk_tarv.log", Kind::kFolder, true}}},
};

class FilesNotRegular : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("files_not_regular_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "other");
    for (const char* sub : {"home", "com"}) fs::create_directories(dir_ / sub);
    ::setenv("TARV_COM_DIR", (dir_ / "com").c_str(), 1);
    ::setenv("QOR_SETTINGS", (dir_ / "none.conf").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes the thing for path (behind a link when asked); false when a device node cannot be made here.
  bool Make(const fs::path& path, const Special& s) {
    const fs::path thing = s.linked ? dir_ / "other" / path.filename() : path;
    bool made = false;
    switch (s.kind) {
      case Kind::kFifo: made = ::mkfifo(thing.c_str(), 0644) == 0; break;
      case Kind::kDevice: made = ::mknod(thing.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; break;  // null
      case Kind::kFolder: made = fs::create_directory(thing); break;
    }
    if (made && s.linked) fs::create_symlink(thing, path);
    return made;
  }

  fs::path dir_;
};

TEST_F(FilesNotRegular, EveryProgramStartsAndEndsWithoutTouchingThem) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const bool broker = *p.home_variable == 0;
    const fs::path home = dir_ / "home" / p.name;
    fs::create_directories(broker ? home / "log" : home);
    std::vector<std::pair<fs::path, struct stat>> made;
    for (const Special& s : p.files) {
      const fs::path path = (broker ? home / "log" : home) / s.file;
      if (!Make(path, s)) {
        ASSERT_EQ(s.kind, Kind::kDevice) << path;
        std::cout << "[  SKIPPED ] " << path << ": a device node needs root\n";
        continue;
      }
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      made.emplace_back(path, st);
    }

    tarv::testing::BrokerOptions options;
    options.dir = home.string();
    options.check_hw = true;
    tarv::testing::BrokerProcess dorvel(options);
    tarv::testing::ChildProcess desktop;
    tarv::testing::ChildProcess& process = broker ? dorvel.process() : desktop;
    if (broker) {
      ASSERT_TRUE(dorvel.Start());
    } else {
      ::setenv(p.home_variable, home.c_str(), 1);
      ASSERT_TRUE(desktop.Start(p.binary, p.args, (home / "stderr.txt").string(), (home / "stdout.txt").string()));
      ::unsetenv(p.home_variable);
      std::this_thread::sleep_for(2s);  // past the start: its files are read by now
    }
    // Up, or gone on its own; never held by a file.
    const auto code = process.Signal(SIGTERM, 20000ms);
    ASSERT_TRUE(code) << p.name << " did not end on SIGTERM";

    for (const auto& [path, before] : made) {
      SCOPED_TRACE(path.string());
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (S_ISDIR(after.st_mode)) EXPECT_TRUE(fs::is_empty(path));
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "other", ec))
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(e.path()))) << "left beside the targets: " << e.path();
  }
}

}  // namespace
