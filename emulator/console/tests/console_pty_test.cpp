/*
 * Tests for ConsolePty, which serves a COM number as a pseudo-terminal linked as COMn in the
 * folder named by TARV_COM_DIR. The fixture gives each test a fresh folder and points the variable
 * at it before the console is built. The tests check four things: a console keeps reading commands
 * after writing far more than anyone reads; a second console on a taken number is refused and the
 * first one's link stays; only a leftover /dev/pts link is replaced; and a link swapped while the
 * console runs is left in place when it ends.
 */
#include "emulator/console/console_pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tarv::emu {
namespace {

namespace fs = std::filesystem;

// A COM folder of the test's own.
class ConsolePtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the name keeps test processes that run at the same time from sharing one
    // folder.
    dir_ = fs::temp_directory_path() / ("emu_com_" + std::to_string(getpid()));
    // Clears whatever a run with the same process ID left behind, so each test starts with an
    // empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The last argument 1 replaces a value already in the environment, so the console always uses
    // this folder.
    setenv("TARV_COM_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TARV_COM_DIR");
    fs::remove_all(dir_);
  }

  // The message of the error that opening COM3 gives; empty when it opens.
  static std::string RefusalOfCom3() {
    // Building the console is enough to be refused. When it succeeds, it is destroyed at the end
    // of the try block and gives up the number again.
    try {
      ConsolePty console(3, ConsoleConfig{});
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // The empty text means "opened", which the tests compare against directly.
    return {};
  }

  fs::path link() const { return dir_ / "COM3"; }
  fs::path dir_;
};

// Waits for done, up to 10 s.
bool Eventually(const std::function<bool()>& done) {
  // 1000 tries 10 ms apart make the 10 s. The final call to done decides the result, so a
  // condition that turns true during the last sleep still counts.
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(ConsolePtyTest, LineThatNobodyReadsDropsBytesAndKeepsServing) {
  ConsolePty console(3, ConsoleConfig{});
  console.Start();
  const std::string block(4096, 'x');
  // 100 blocks of 4096 bytes (409,600 bytes) are sent before any reader exists. The test only gets
  // past this loop if SendUnasked does not block on a full pty.
  for (int i = 0; i < 100; ++i) console.SendUnasked(block);  // far more than a pty holds
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  const int fd = open(link().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "VER", 3), 3);
  // Exactly one command must be seen, so none of the unread output came back as input.
  EXPECT_TRUE(Eventually([&] { return console.Commands() == std::vector<std::string>{"VER"}; }));
  close(fd);
  console.Stop();
}

TEST_F(ConsolePtyTest, NumberServedAlreadyIsRefusedAndItsLinkKept) {
  {
    ConsolePty first(3, ConsoleConfig{});
    // The target is read while the first console owns the number, to check later that the refused
    // attempt left it alone.
    const fs::path target = fs::read_symlink(link());
    EXPECT_EQ(RefusalOfCom3(), link().string() + " is served by another program");
    EXPECT_EQ(fs::read_symlink(link()), target);
  }
  // symlink_status also sees a dangling link, so this checks that the link itself was removed with
  // the first console.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
  EXPECT_EQ(RefusalOfCom3(), "");  // the lock went with the first
}

TEST_F(ConsolePtyTest, OnlyALeftoverPtyLinkIsReplaced) {
  // A dangling link into /dev/pts is what a console that ended without cleaning up would leave.
  fs::create_symlink("/dev/pts/98765", link());
  {
    ConsolePty console(3, ConsoleConfig{});
    EXPECT_NE(fs::read_symlink(link()), "/dev/pts/98765");
  }
  const std::string refused = link().string() + " already stands for another device";
  // A link to anything outside /dev/pts is refused and kept as it was.
  fs::create_symlink("/dev/null", link());
  EXPECT_EQ(RefusalOfCom3(), refused);
  EXPECT_EQ(fs::read_symlink(link()), "/dev/null");
  fs::remove(link());
  // A regular file at the link's place is refused the same way and not touched.
  std::ofstream(link()) << "mine";
  EXPECT_EQ(RefusalOfCom3(), refused);
  EXPECT_TRUE(fs::is_regular_file(link()));
}

TEST_F(ConsolePtyTest, LinkReplacedMeanwhileIsLeftOnExit) {
  {
    ConsolePty console(3, ConsoleConfig{});
    // The console's link is swapped for one to another device while the console is still alive.
    fs::remove(link());
    fs::create_symlink("/dev/ttyUSB0", link());
  }
  // On exit the console removed nothing, because the link no longer pointed at its own pty.
  EXPECT_EQ(fs::read_symlink(link()), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace tarv::emu
