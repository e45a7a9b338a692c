// Telvo as a process with an adapter behind its port: its standard error on a terminal paused with Ctrl-S.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/child_process.h"
#include "platform/testing/read_until.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarv::testing::ReadUntil;

// Polls done every 5 ms and gives false only after the deadline has passed with done still false;
// done is checked before the clock, so a condition already true passes even with a zero timeout.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class TelvoProcess : public ::testing::Test {
 protected:
  // The directory is named by the process id and cleared first, so nothing left from an earlier
  // run with the same id remains; Telvo reads its configuration from TELVO_HOME and its port link
  // is looked for under TARV_COM_DIR.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("telvo_process_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"home", "com"}) fs::create_directories(dir_ / sub);
    ::setenv("TELVO_HOME", (dir_ / "home").c_str(), 1);
    ::setenv("TARV_COM_DIR", (dir_ / "com").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    ::unsetenv("TELVO_HOME");
    fs::remove_all(dir_);
  }
  fs::path Home(const char* file) const { return dir_ / "home" / file; }

  fs::path dir_;
};

// Every read of a port writes a line to standard error: with the terminal paused, the lines that find no
// room are dropped and the ports go on; once it goes on, the terminal is told how many.
TEST_F(TelvoProcess, StandardErrorOnAPausedTerminalNeverStopsTheRelay) {
  tarv::testing::ChildProcess adapter;
  ASSERT_TRUE(adapter.Start(TARV_EMU, {"adapter"}, ""));
  const auto listening = adapter.WaitForLine("listening ", 5000ms);
  ASSERT_TRUE(listening);
  // The adapter's line is "listening " followed by its port, so substr(10) drops those ten
  // characters and keeps only the port number for Port=.
  std::ofstream(Home("Telvo.VPL"), std::ios::binary)
      << "[Broker]\r\nVPCount=1\r\nIP=127.0.0.1\r\nPort=10002\r\n[VPort1]\r\nName=COM7\r\nhardware_id=1\r\n"
         "TARVPort=0\r\nBaudRate=2\r\nIsBroker=0\r\nIP=127.0.0.1\r\nPort="
      << listening->substr(10) << "\r\nComment=\r\n";

  // The terminal, raw, paused as by Ctrl-S.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt each return 0 or -1, so the bitwise or is 0 only when both succeed.
  ASSERT_EQ(::grantpt(master) | ::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(terminal, &t), 0);
  ::cfmakeraw(&t);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &t), 0);
  ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);

  tarv::testing::ChildProcess telvo;
  // Telvo's standard error goes to the paused terminal side, while the master side is read later
  // to see what reached it.
  telvo.ShareStderr(terminal);
  ASSERT_TRUE(telvo.Start(TARV_TELVO, {}, ""));
  const fs::path link = dir_ / "com" / "COM7";
  // The COM7 link appears only once Telvo has read Telvo.VPL and opened its port.
  ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(link); }, 10000ms));
  const int port = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(port, 0);
  // One round is a whole write followed by the same text read back through the adapter within 3 s;
  // a short write counts as a failed round.
  const auto echo = [&](const std::string& message) {
    if (::write(port, message.data(), message.size()) != static_cast<ssize_t>(message.size())) return false;
    return ReadUntil(port, message, 3000ms) == message;
  };
  constexpr int kRounds = 100;
  int echoes = 0;
  // Each round makes Telvo write to the paused standard error, so 100 successful echoes show the
  // relay keeps going while those lines find no room.
  for (int i = 0; i < kRounds; ++i) echoes += echo("echo " + std::to_string(1000 + i)) ? 1 : 0;
  EXPECT_EQ(echoes, kRounds);

  ASSERT_EQ(::tcflow(terminal, TCOON), 0);  // as Ctrl-Q
  // A further round after the resume gives Telvo another read of the port, and so another write to
  // standard error.
  ASSERT_TRUE(echo("after"));
  const std::string shown = ReadUntil(master, "lines of standard error dropped", 5000ms);
  EXPECT_NE(shown.find("Telvo: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" lines of standard error dropped"), std::string::npos) << shown;
  ::close(port);
  // Expects Telvo to exit with status 0 within 10 s of SIGTERM.
  EXPECT_EQ(telvo.Signal(SIGTERM, 10000ms), 0);
  ::close(terminal);
  ::close(master);
}

}  // namespace
