// The debug output on a standard error that Dorvel shares with another writer: a shell's pipe, or journald's
// stream socket under systemd. Dorvel leaves the flags of the shared open file description as they are, its
// lines arrive, and a full pipe or socket never stops it serving.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "broker_command.h"
#include "broker_fixture.h"

namespace tarv::testing {
namespace {

struct SharedStderr {
  const char* name;
  bool socket;
};

// Whatever arrives on fd until text has come or the time is up.
std::string ReadUntil(int fd, const std::string& text, milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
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

  // Nobody reads any more: frames for devices that are not there make a line each, far more than fits.
  TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  Bytes frames;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    const Bytes f = Frame(1, 5000000 + i, {1, 2, 3, 4});
    frames.insert(frames.end(), f.begin(), f.end());
  }
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(client.Send(frames));
    client.ReceiveFor(20ms);  // the NotFoundFrames
  }
  TestSocket other;
  ASSERT_TRUE(other.Connect(broker.client_port()));
  ASSERT_TRUE(other.Send(protocol::BuildBrokerCommand(protocol::BrokerCommandCode::GetStats)));
  EXPECT_TRUE(other.ReceiveExactly(protocol::kStatsReplySize, kWait)) << "Dorvel stopped serving";
  EXPECT_EQ(broker.Stop(), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Stderr, DebugOutputTest,
                         ::testing::Values(SharedStderr{"ShellPipe", false}, SharedStderr{"JournaldSocket", true}),
                         [](const ::testing::TestParamInfo<SharedStderr>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarv::testing
