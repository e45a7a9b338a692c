/*
 * Tests PtyPort, which creates a pseudo-terminal, links its slave under a number in the folder
 * named by TARV_COM_DIR, and, when watched, reports programs' opens and closes through watch_fd.
 * SetUp points TARV_COM_DIR at a temporary folder for this process, so ComLinkPath resolves inside
 * it; TearDown unsets the variable and deletes the folder. The tests cover the link's life and
 * refusals, raw settings from the start, Held across opens, duplicates and forks, and what
 * EndSession drops or hands on. WaitNotice polls watch_fd for up to two seconds and then returns
 * what TakeNotices reports.
 */
#include "platform/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/com_port.h"

namespace tarv::platform {
namespace {

namespace fs = std::filesystem;

class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pty-port-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // The last argument, 1, overwrites any value of TARV_COM_DIR left in the environment.
    setenv("TARV_COM_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TARV_COM_DIR");
    fs::remove_all(dir_);
  }
  // Waits until the watch tells an open or a close.
  static bool WaitNotice(PtyPort& port) {
    pollfd p{port.watch_fd(), POLLIN, 0};
    // The result of poll is ignored: on a timeout TakeNotices still runs, and the caller's
    // expectation then fails on its result.
    poll(&p, 1, 2000);
    return port.TakeNotices();
  }
  static PtyPort::Options Watched() {
    PtyPort::Options o;
    // Only ports made with these options are expected to report opens and closes on watch_fd.
    o.watch = true;
    return o;
  }
  fs::path dir_;
};

TEST_F(PtyPortTest, LinksTheSlaveAndRemovesTheLinkAtTheEnd) {
  std::string link;
  {
    PtyPort port(7, {});
    link = port.link_path();
    EXPECT_EQ(link, ComLinkPath(7));
    EXPECT_EQ(fs::read_symlink(link).string(), port.slave_path());
  }
  // symlink_status does not follow the link, so even a dangling link left behind would make this
  // fail.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(PtyPortTest, ANumberTakenByAnotherHolderIsRefused) {
  PtyPort first(3, {});
  // A second port on the same number throws, and the first port's link still points at its slave.
  EXPECT_THROW(PtyPort(3, {}), std::runtime_error);
  EXPECT_EQ(fs::read_symlink(first.link_path()).string(), first.slave_path());
}

TEST_F(PtyPortTest, AStaleLinkIsReplacedOnlyWhenAskedAndAUsersLinkNever) {
  const std::string stale = ComLinkPath(4);
  // A link to a pts path that no PtyPort made stands in the number's place.
  fs::create_symlink("/dev/pts/987", stale);
  PtyPort::Options fresh;
  fresh.mode = ComLink::Mode::kNew;
  // With mode kNew the existing link blocks the port; with the default options it is replaced.
  EXPECT_THROW(PtyPort(4, fresh), std::runtime_error);
  {
    PtyPort replaced(4, {});
    EXPECT_EQ(fs::read_symlink(stale).string(), replaced.slave_path());
  }
  const std::string users = ComLinkPath(5);
  // A link to /dev/null is refused, even with the default options, and is left pointing where it
  // did.
  fs::create_symlink("/dev/null", users);
  EXPECT_THROW(PtyPort(5, {}), std::runtime_error);
  EXPECT_EQ(fs::read_symlink(users).string(), "/dev/null");
}

TEST_F(PtyPortTest, RawFromTheStartAtThePresetRate) {
  PtyPort::Options o;
  o.baudrate = 115200;
  PtyPort port(8, o);
  // The slave is opened through the link, as a user's program would open it.
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  // No echo, no canonical mode, no output processing and no CR-to-LF mapping, before any program
  // has set anything.
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  // Because of those settings, "\n" and "\r" reach the master exactly as they were written.
  ASSERT_EQ(write(fd, "a\nb\r", 4), 4);
  char buffer[16];
  pollfd p{port.master(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_EQ(read(port.master(), buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "a\nb\r");
  close(fd);
}

TEST_F(PtyPortTest, WatchSeesOpensAndSettingsAndTheKernelTellsTheHolder) {
  PtyPort port(9, Watched());
  // Before anyone opens the slave, the port is neither held nor readable.
  EXPECT_FALSE(port.Held());
  EXPECT_FALSE(port.Readable());
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WaitNotice(port));
  EXPECT_TRUE(port.Held());
  termios t{};
  tcgetattr(fd, &t);
  cfsetspeed(&t, B57600);
  tcsetattr(fd, TCSANOW, &t);
  pollfd p{port.master(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  std::uint8_t buffer[64];
  bool settings = false;
  // The program's tcsetattr shows up as a master read of zero data bytes with settings set, and
  // Baudrate then gives the program's rate.
  EXPECT_EQ(port.ReadMaster(buffer, sizeof buffer, &settings), 0);
  EXPECT_TRUE(settings);
  EXPECT_EQ(port.Baudrate(), 57600u);
  ASSERT_EQ(write(fd, "xy", 2), 2);
  close(fd);
  // What the program wrote before its close is still there after the hang-up.
  EXPECT_FALSE(port.Held());
  EXPECT_EQ(port.ReadMaster(buffer, sizeof buffer, &settings), 2);
  // The close is told; the session's end keeps the program's rate, as a line does, and the port's own
  // look at the slave is no program's doing.
  EXPECT_TRUE(WaitNotice(port));
  // It returns 0 because the two bytes were already read; settings stays false.
  EXPECT_EQ(port.EndSession(&settings), 0u);
  EXPECT_FALSE(settings);
  EXPECT_EQ(port.Baudrate(), 57600u);
  EXPECT_FALSE(port.Readable());
  EXPECT_FALSE(port.TakeNotices());
  EXPECT_FALSE(port.Held());
}

// Each case leaves one descriptor of the slave open somewhere, then closes it.
using Holding = void (*)(const std::string& path, int* last);

// Two opens of the path, then the first is closed; the second descriptor remains.
void TwoOfOneProgram(const std::string& path, int* last) {
  const int first = open(path.c_str(), O_RDWR | O_NOCTTY);
  *last = open(path.c_str(), O_RDWR | O_NOCTTY);
  close(first);
}

// The remaining descriptor is a dup of the first, so it shares that open file description.
void ADuplicate(const std::string& path, int* last) {
  const int first = open(path.c_str(), O_RDWR | O_NOCTTY);
  *last = dup(first);
  close(first);
}

// The read-only descriptor remains after the write-only one is closed.
void AReaderAndAWriter(const std::string& path, int* last) {
  *last = open(path.c_str(), O_RDONLY | O_NOCTTY);
  const int writer = open(path.c_str(), O_WRONLY | O_NOCTTY);
  close(writer);
}

TEST_F(PtyPortTest, HeldWhileAnyDescriptorIsOpenHoweverTheOpensAndClosesFell) {
  PtyPort port(10, Watched());
  for (const Holding holding : {&TwoOfOneProgram, &ADuplicate, &AReaderAndAWriter}) {
    int last = -1;
    holding(port.link_path(), &last);
    ASSERT_GE(last, 0);
    // Every pattern must raise a notice and leave the port held until the last descriptor goes.
    EXPECT_TRUE(port.TakeNotices());
    EXPECT_TRUE(port.Held());
    close(last);
    // Held is asked right after the close, with no wait for a notice.
    EXPECT_FALSE(port.Held());
  }
  // A child that inherits the descriptor holds the port after its parent has closed it.
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  // The pipe keeps the child alive: its read blocks until the parent closes the write end, and
  // then returns end of file.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  // The child's inherited copy of fd keeps the slave open while the child waits on the pipe.
  if (child == 0) {
    close(go[1]);
    char byte;
    [[maybe_unused]] const ssize_t n = read(go[0], &byte, 1);
    _exit(0);
  }
  // The parent closes its own copy; the child's copy still holds the port.
  close(fd);
  EXPECT_TRUE(port.Held());
  close(go[1]);
  // Closing go[1] releases the child; once waitpid returns, its descriptors are gone and the port
  // is no longer held.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(port.Held());
  close(go[0]);
}

TEST_F(PtyPortTest, NoOpenerIsRefusedWhileHeldNorRightAfterAClose) {
  PtyPort port(11, Watched());
  // Unprivileged, as root passes an exclusive mode: 50 programs' opens one right after another's
  // close, while this one holds the port too.
  chmod(port.slave_path().c_str(), 0666);
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(WaitNotice(port));
  // setpriv drops to nobody and nogroup; the Python loop opens and closes the slave 50 times and
  // exits with the errno of the first open that fails, so status 0 means every open succeeded.
  const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 -c "
                              "\"import os,sys\nfor i in range(50):\n try:\n  os.close(os.open('" + port.slave_path() +
                              "', os.O_RDWR|os.O_NOCTTY))\n except OSError as e:\n  sys.exit(e.errno)\"";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The test's own descriptor still holds the port after all those closes.
  EXPECT_TRUE(port.Held());
  close(fd);
}

TEST_F(PtyPortTest, ASessionEndDropsAndCountsWhatTheProgramDidNotRead) {
  PtyPort port(14, Watched());
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Beyond what the slave's line buffer holds: the rest waits in the kernel's buffers.
  const std::string answer(10000, 'a');
  // The answer goes through the master toward the slave, and the program closes without reading
  // any of it.
  ASSERT_EQ(write(port.master(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  close(fd);
  bool settings = true;
  // EndSession counts all 10000 unread bytes and clears settings.
  EXPECT_EQ(port.EndSession(&settings), answer.size());
  EXPECT_FALSE(settings);
  // O_NONBLOCK keeps the open and the check from hanging; a poll that times out with 0 after 50 ms
  // shows that none of the old answer reaches the next program.
  const int next = open(port.link_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(next, 0);
  pollfd p{next, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);
  close(next);
}

TEST_F(PtyPortTest, ASessionEndKeepsWhatAProgramThatOpenedMeanwhileWroteAndSet) {
  PtyPort port(13, Watched());
  // A first program opens the slave and closes it at once, which ends a session that has not yet
  // been dealt with.
  close(open(port.link_path().c_str(), O_RDWR | O_NOCTTY));
  EXPECT_TRUE(WaitNotice(port));
  // The next program, before the end of the last session has been dealt with.
  const int fd = open(port.link_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  cfsetspeed(&t, B19200);
  tcsetattr(fd, TCSANOW, &t);
  ASSERT_EQ(write(fd, "new", 3), 3);
  // Its settings notice is handed on, not taken for the port's own.
  bool settings = false;
  // EndSession runs after the second program has already opened the slave, set 19200 and written.
  port.EndSession(&settings);
  EXPECT_TRUE(settings);
  EXPECT_EQ(port.Baudrate(), 19200u);
  // The second program's descriptor still holds the port.
  EXPECT_TRUE(port.Held());
  std::uint8_t buffer[64];
  std::string data;
  // Up to three reads, since the settings notice arrives as a read of zero data bytes that may
  // come before the data.
  for (int i = 0; i < 3; ++i) {
    const ssize_t n = port.ReadMaster(buffer, sizeof buffer, &settings);
    if (n > 0) data.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(data, "new");
  close(fd);
}

TEST_F(PtyPortTest, AHolderGetsAHangUpWhenThePortGoes) {
  // The port is kept in a unique_ptr so it can be destroyed while the test's descriptor is still
  // open.
  auto port = std::make_unique<PtyPort>(12, Watched());
  const int fd = open(port->link_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Destroying the port must hang up the slave: poll on the open descriptor reports POLLHUP within
  // two seconds.
  port.reset();
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  close(fd);
}

}  // namespace
}  // namespace tarv::platform
