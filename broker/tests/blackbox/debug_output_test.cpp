// The debug output on a standard error that Dorvel shares with another writer: a shell's pipe, journald's
// stream socket under systemd, or the terminal it runs in. Dorvel leaves the flags of the shared open file
// description as they are, its lines arrive, and a full pipe or socket or a paused terminal never stops it
// serving.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "broker/tests/blackbox/broker_fixture.h"
#include "platform/testing/read_until.h"
#include "protocol/broker_command.h"

namespace tarv::testing {
namespace {

struct SharedStderr {
  const char* name;
  bool socket;
};

// Frames for devices that are not there: a debug line each, far more than any standard error holds.
void FloodWithLines(TestSocket& client) {
  Bytes frames;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const Bytes f = Frame(1, 5000000 + i, {1, 2, 3, 4});
    frames.insert(frames.end(), f.begin(), f.end());
  }
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(client.Send(frames));
    client.ReceiveFor(20ms);  // the NotFoundFrames
  }
}

bool AnswersStats(BrokerProcess& broker) {
  TestSocket other;
  return other.Connect(broker.client_port()) &&
         other.Send(protocol::BuildBrokerCommand(protocol::BrokerCommandCode::GetStats)) &&
         other.ReceiveExactly(protocol::kStatsReplySize, kWait);
}

class DebugOutputTest : public ::testing::TestWithParam<SharedStderr> {};

TEST_P(DebugOutputTest, SharedDescriptorKeepsItsFlagsAndAFullOneNeverStopsTheBroker) {
  int fds[2];
  ASSERT_EQ(GetParam().socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC), 0);
  // fds[1] is Dorvel's standard error and the test's own writer, one open file description.
  BrokerOptions options;
  options.stderr_fd = fds[1];
  BrokerProcess broker(options);
  ASSERT_TRUE(broker.Start());
  EXPECT_NE(ReadUntil(fds[0], "QorBroker: ", kWait).find("QorBroker: "), std::string::npos);
  EXPECT_EQ(::fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0) << "Dorvel changed the shared descriptor";

  // Nobody reads any more.
  TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  FloodWithLines(client);
  EXPECT_TRUE(AnswersStats(broker)) << "Dorvel stopped serving";
  EXPECT_EQ(broker.Stop(), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Stderr, DebugOutputTest,
                         ::testing::Values(SharedStderr{"ShellPipe", false}, SharedStderr{"JournaldSocket", true}),
                         [](const ::testing::TestParamInfo<SharedStderr>& info) { return std::string(info.param.name); });

// Dorvel in a terminal (a pseudo-terminal with IXON, as a shell's) that the user pauses with Ctrl-S: it goes
// on serving, and after Ctrl-Q it tells how many lines it dropped.
TEST(DebugOutputTerminal, PausedWithCtrlSTheBrokerGoesOn) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(terminal, &t), 0);
  t.c_iflag |= IXON;
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &t), 0);
  BrokerOptions options;
  options.stderr_fd = terminal;
  BrokerProcess broker(options);
  ASSERT_TRUE(broker.Start());
  EXPECT_NE(ReadUntil(master, "QorBroker: ", kWait).find("QorBroker: "), std::string::npos);
  EXPECT_EQ(::fcntl(terminal, F_GETFL) & O_NONBLOCK, 0) << "Dorvel changed the shared descriptor";

  ASSERT_EQ(::write(master, "\x13", 1), 1);  // Ctrl-S
  ReadUntil(master, "\x01", 200ms);           // what was on its way before the pause
  TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  FloodWithLines(client);
  EXPECT_TRUE(AnswersStats(broker)) << "Dorvel stopped serving";

  ASSERT_EQ(::write(master, "\x11", 1), 1);  // Ctrl-Q
  std::string after = ReadUntil(master, "\x01", 500ms);
  EXPECT_TRUE(AnswersStats(broker));
  after += ReadUntil(master, "lines of standard error dropped", kWait);
  EXPECT_NE(after.find("lines of standard error dropped"), std::string::npos);
  EXPECT_EQ(broker.Stop(), 0);
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace tarv::testing
