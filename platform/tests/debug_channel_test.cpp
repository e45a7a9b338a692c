/*
 * Tests DebugChannel against a far end that stops taking data: a pipe or socket nobody reads, or a
 * pseudo-terminal with output suspended. Open makes the pair, and the test writes many lines
 * through the channel. Drain then reads what got through, and the parse checks that lines arrived
 * whole and in order and that drop notices account for the rest.
 */
#include "platform/debug_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

using tarv::platform::DebugChannel;

enum class Stderr { Pipe, Socket, Terminal };

// The channel's descriptor and the far end the test reads; a terminal starts paused.
struct Ends {
  // The destructor closes both ends, including after a failed Open.
  int reader = -1, writer = -1;
  ~Ends() {
    ::close(reader);
    ::close(writer);
  }
};

bool Open(Stderr kind, Ends& e) {
  int fds[2];
  if (kind == Stderr::Pipe && ::pipe2(fds, O_CLOEXEC) != 0) return false;
  if (kind == Stderr::Socket && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  if (kind != Stderr::Terminal) {
    e.reader = fds[0];
    e.writer = fds[1];
    return true;
  }
  e.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (e.reader < 0 || ::grantpt(e.reader) != 0 || ::unlockpt(e.reader) != 0) return false;
  // The writer is the terminal's slave side, handed to the channel like a program's stderr; the
  // master is read as the far end.
  e.writer = ::open(::ptsname(e.reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (e.writer < 0 || ::tcgetattr(e.writer, &t) != 0) return false;
  ::cfmakeraw(&t);
  return ::tcsetattr(e.writer, TCSANOW, &t) == 0 && ::tcflow(e.writer, TCOOFF) == 0;  // as Ctrl-S
}

std::string Drain(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  char buf[65536];
  // Stops once 200 ms pass with nothing readable, or at end of file.
  while (::poll(&p, 1, 200) == 1 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

class DebugChannelTest : public ::testing::TestWithParam<Stderr> {};

// Far more lines than the far end holds, in batches: the writes return at once, every line arrives whole
// or not at all, and the writes that find room again tell how many were dropped.
TEST_P(DebugChannelTest, FullEndDropsWholeLinesAndCountsThem) {
  Ends e;
  ASSERT_TRUE(Open(GetParam(), e));
  const int flags = ::fcntl(e.writer, F_GETFL);
  DebugChannel channel(e.writer, "Dorvel");
  // Each line is 16 + 5 + 1 + 60 = 82 characters plus its line end; 400 batches of 30 give about 1
  // MB.
  constexpr int kLines = 12000, kBatch = 30;
  for (int i = 0; i < kLines; i += kBatch) {
    std::string batch;
    for (int k = i; k < i + kBatch; ++k) {
      char line[128];
      std::snprintf(line, sizeof line, "QorBroker: line %05d %s\n", k, std::string(60, 'x').c_str());
      batch += line;
    }
    channel.Write(batch);
  }
  // The channel must leave the flags of the descriptor it shares with the caller, O_NONBLOCK
  // included, as they were.
  EXPECT_EQ(::fcntl(e.writer, F_GETFL), flags) << "the shared description's flags changed";
  if (GetParam() == Stderr::Terminal) ::tcflow(e.writer, TCOON);  // as Ctrl-Q
  std::string got = Drain(e.reader);
  // Written after the far end was emptied, so it finds room, and a drop notice not yet written can
  // go out with it.
  channel.Write("last\n");
  got += Drain(e.reader);

  std::istringstream in(got);
  std::string line;
  int received = 0, previous = -1;
  long dropped = 0, notice = 0;
  while (std::getline(in, line)) {
    int number = 0;
    char tail[80] = {};
    // A data line must be 82 characters long and carry a number above the last one, so a torn or
    // repeated line fails.
    if (std::sscanf(line.c_str(), "QorBroker: line %5d %79s", &number, tail) == 2) {
      EXPECT_EQ(line.size(), 82u) << line;
      EXPECT_GT(number, previous);
      previous = number;
      ++received;
    } else if (std::sscanf(line.c_str(), "Dorvel: %ld lines of standard error dropped", &notice) == 1) {
      dropped += notice;
    } else {
      // The only other line allowed is last, and nothing may follow it.
      EXPECT_EQ(line, "last");
      EXPECT_FALSE(std::getline(in, line)) << "after the last line: " << line;
    }
  }
  EXPECT_GT(dropped, 0);
  // Every line either arrived or was counted in a notice.
  EXPECT_EQ(received + dropped, kLines);
  EXPECT_FALSE(got.empty() || got.back() != '\n');
  EXPECT_NE(got.find("\nlast\n"), std::string::npos);
}

std::string KindName(const ::testing::TestParamInfo<Stderr>& info) {
  switch (info.param) {
    case Stderr::Pipe: return "Pipe";
    case Stderr::Socket: return "Socket";
    case Stderr::Terminal: return "Terminal";
  }
  // Reached only for a value outside the three kinds.
  return "";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DebugChannelTest, ::testing::Values(Stderr::Pipe, Stderr::Socket, Stderr::Terminal),
                         KindName);

}  // namespace
