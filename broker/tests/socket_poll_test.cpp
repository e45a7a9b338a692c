// Sockets that stay ready after a turn are served without any new event: a socket whose read left
// bytes behind, and more ready sockets than one turn takes. (The loop's wait for the set re-arms its
// edge-triggered watch, so the set's remaining readiness is seen again.)
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "broker/socket_poll.h"

namespace tarv::broker {
namespace {

using namespace std::chrono_literals;

// One end of a socket pair in the poll; each call reads at most read_size bytes, as a connection does.
class Reader : public SocketPoll::Watcher {
 public:
  Reader(SocketPoll& poll, std::size_t read_size) : read_size_(read_size) {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_);
    poll.Add(fds_[1], *this);
  }
  ~Reader() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Write(std::size_t n) {
    const std::vector<char> bytes(n, 'x');
    ASSERT_EQ(::write(fds_[0], bytes.data(), n), static_cast<ssize_t>(n));
  }
  void Ready(std::uint32_t) override {
    char buf[64];
    const ssize_t n = ::read(fds_[1], buf, std::min(read_size_, sizeof buf));
    if (n > 0) read_ += static_cast<std::size_t>(n);
  }
  std::size_t read_ = 0;

 private:
  std::size_t read_size_;
  int fds_[2] = {-1, -1};
};

struct StrandedCase {
  const char* name;
  std::size_t sockets;
  std::size_t bytes_each;
  std::size_t read_size;
};

class SocketPollTest : public ::testing::TestWithParam<StrandedCase> {};

TEST_P(SocketPollTest, EveryByteIsReadWithoutANewEvent) {
  const StrandedCase& c = GetParam();
  asio::io_context io;
  SocketPoll poll(io);
  std::vector<std::unique_ptr<Reader>> readers;
  for (std::size_t i = 0; i < c.sockets; ++i) readers.push_back(std::make_unique<Reader>(poll, c.read_size));
  // Every byte is there before the loop first runs: afterwards no socket gets a new event.
  for (auto& r : readers) r->Write(c.bytes_each);
  const std::size_t expected = c.sockets * c.bytes_each;
  auto total = [&] {
    std::size_t n = 0;
    for (auto& r : readers) n += r->read_;
    return n;
  };
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (total() < expected && std::chrono::steady_clock::now() < end) io.run_for(10ms);
  EXPECT_EQ(total(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stranded, SocketPollTest,
    ::testing::Values(StrandedCase{"BytesLeftByARead", 1, 40, 16},
                      StrandedCase{"MoreReadySocketsThanATurnTakes", 300, 1, 64}),
    [](const ::testing::TestParamInfo<StrandedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarv::broker
