// The server's read path: one read a turn for each ready socket, the rest of a socket's bytes at the next
// turn, the end of a connection after its last bytes, and connections closed by a handler during a turn.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "broker/tcp_server.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/test_socket.h"

namespace tarv::broker {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::TestSocket;

// The server's per-read limit, passed to TcpServer below; the first test sends 3 * 64 + 5 = 197
// bytes and expects reads of 64, 64, 64 and 5.
constexpr std::size_t kReadSize = 64;

// Keeps every callback with its connection pointer; on_data runs after a read is recorded, so a
// test can close connections or stop the server from inside the handler.
struct Recorder : TcpServerEvents {
  std::vector<TcpConnection*> active, removed;
  std::vector<std::pair<TcpConnection*, Bytes>> reads;
  std::function<void(TcpConnection&)> on_data;
  void ClientActive(TcpConnection& c) override { active.push_back(&c); }
  void DataAvailable(TcpConnection& c, const std::uint8_t* d, std::size_t n) override {
    reads.emplace_back(&c, Bytes(d, d + n));
    if (on_data) on_data(c);
  }
  void ClientRemoved(TcpConnection& c) override { removed.push_back(&c); }
};

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::FindFreeBasePort() + 2;
    server_ = std::make_unique<TcpServer>(io_, poll_, "test", static_cast<std::uint16_t>(port_), 10, kReadSize,
                                          events_);
    std::string error;
    // Every test needs a listening server; the error text is shown if Activate fails.
    ASSERT_TRUE(server_->Activate(error)) << error;
  }
  // Runs the loop until done() or a second has passed.
  void RunUntil(const std::function<bool()>& done) {
    // The one-second bound lets a test whose condition never comes true fail on its expectations
    // instead of hanging.
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (!done() && std::chrono::steady_clock::now() < end) io_.run_for(5ms);
  }
  // Two clients, accepted, each with bytes waiting for the same turn of the loop.
  void TwoReadyClients(TestSocket& a, TestSocket& b) {
    ASSERT_TRUE(a.Connect(port_));
    ASSERT_TRUE(b.Connect(port_));
    RunUntil([&] { return events_.active.size() == 2; });
    ASSERT_EQ(events_.active.size(), 2u);
    ASSERT_TRUE(a.Send("first"));
    ASSERT_TRUE(b.Send("second"));
    // The pause lets both sends reach the server's sockets, so the next run of the loop finds both
    // ready together.
    std::this_thread::sleep_for(50ms);
  }

  asio::io_context io_;
  SocketPoll poll_{io_};
  Recorder events_;
  int port_ = 0;
  // Declared last, so the server is destroyed before the io_context, poll and recorder it was
  // built with.
  std::unique_ptr<TcpServer> server_;
};

TEST_F(TcpServerTest, BytesBeyondOneReadComeAtTheNextTurnsInOrderThenTheEnd) {
  TestSocket client;
  ASSERT_TRUE(client.Connect(port_));
  Bytes sent(3 * kReadSize + 5);
  // Each byte holds its index mod 256, so a lost, doubled or reordered read changes the joined
  // result.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(client.Send(sent));
  // Closing right after the send checks that the end of the connection is reported only after all
  // 197 bytes were delivered.
  client.Close();
  RunUntil([&] { return !events_.removed.empty(); });
  Bytes got;
  for (const auto& [c, bytes] : events_.reads) {
    EXPECT_LE(bytes.size(), kReadSize);
    got.insert(got.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(events_.reads.size(), 4u);
  ASSERT_EQ(events_.removed.size(), 1u);
  EXPECT_EQ(server_->ConnectionCount(), 0u);
}

TEST_F(TcpServerTest, ConnectionClosedByAHandlerGetsNoCallOfTheSameTurn) {
  TestSocket a, b;
  TwoReadyClients(a, b);
  // From inside the first read callback, the handler closes every other accepted connection, whose
  // bytes are already waiting.
  events_.on_data = [&](TcpConnection& c) {
    for (TcpConnection* other : events_.active)
      if (other != &c) other->Close();
  };
  RunUntil([&] { return !events_.removed.empty(); });
  // The extra run shows any call that would still have come for the closed connection.
  io_.run_for(50ms);
  ASSERT_EQ(events_.reads.size(), 1u);
  ASSERT_EQ(events_.removed.size(), 1u);
  // The closed connection is the one removed, and it was never given its data.
  EXPECT_NE(events_.removed[0], events_.reads[0].first);
  EXPECT_EQ(server_->ConnectionCount(), 1u);
}

TEST_F(TcpServerTest, ServerStoppedByAHandlerMakesNoFurtherCall) {
  TestSocket a, b;
  TwoReadyClients(a, b);
  events_.on_data = [&](TcpConnection&) { server_->Deactivate(); };
  RunUntil([&] { return !events_.reads.empty(); });
  io_.run_for(50ms);
  EXPECT_EQ(events_.reads.size(), 1u);
  EXPECT_TRUE(events_.removed.empty());
  // Deactivate drops both connections without ClientRemoved calls.
  EXPECT_EQ(server_->ConnectionCount(), 0u);
  EXPECT_TRUE(a.ExpectClosed(1000ms));
  EXPECT_TRUE(b.ExpectClosed(1000ms));
}

TEST_F(TcpServerTest, ServerFreedByAHandlerMakesNoFurtherCall) {
  TestSocket a, b;
  TwoReadyClients(a, b);
  // The server is destroyed inside its own callback; the loop must make no further call into it.
  events_.on_data = [&](TcpConnection&) { server_.reset(); };
  RunUntil([&] { return !events_.reads.empty(); });
  io_.run_for(50ms);
  EXPECT_EQ(events_.reads.size(), 1u);
  EXPECT_TRUE(a.ExpectClosed(1000ms));
  EXPECT_TRUE(b.ExpectClosed(1000ms));
}

}  // namespace
}  // namespace tarv::broker
