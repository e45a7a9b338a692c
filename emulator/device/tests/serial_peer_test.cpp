#include "emulator/device/serial_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace tarv::emu {
namespace {

// A TCP peer on 127.0.0.1 that takes `connections` connections one after the other and answers the first
// `per_connection` reads of each with the bytes reversed, then closes it.
class ReversingPeer {
 public:
  ReversingPeer(int connections, int per_connection) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([=, this] {
      for (int c = 0; c < connections; ++c) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        for (int a = 0; a < per_connection; ++a) {
          std::uint8_t buf[256];
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          Bytes back(buf, buf + n);
          std::reverse(back.begin(), back.end());
          ::send(fd, back.data(), back.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
      }
    });
  }
  ~ReversingPeer() {
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

constexpr PeerTiming kFast{.answer_wait_ms = 300, .quiet_ms = 20};

TEST(SerialPeer, TcpPeerAnswersAndAClosedConnectionIsMadeAgain) {
  ReversingPeer peer(2, 1);
  SerialPeer link(peer.address(), kFast);
  EXPECT_EQ(link.Exchange({1, 2, 3}, 2), (Bytes{3, 2, 1}));
  // The peer closed after its answer: the next exchange finds it out, and the one after connects again.
  Bytes second = link.Exchange({4, 5}, 2);
  if (second.empty()) {
    EXPECT_EQ(link.error(), "the peer closed the connection");
    second = link.Exchange({4, 5}, 2);
  }
  EXPECT_EQ(second, (Bytes{5, 4}));
}

TEST(SerialPeer, MissingPeersAndBadTexts) {
  std::string address;
  {
    ReversingPeer gone(0, 0);  // its port is free once it has gone
    address = gone.address();
  }
  SerialPeer nobody(address, kFast);
  EXPECT_TRUE(nobody.Exchange({1}, 2).empty());
  EXPECT_NE(nobody.error().find("Connection refused"), std::string::npos) << nobody.error();
  for (const char* bad : {"tcp:", "tcp:127.0.0.1", "tcp:127.0.0.1:0", "tcp:127.0.0.1:70000", "udp:1.2.3.4:5", "COM0"})
    EXPECT_THROW(SerialPeer(bad, kFast), std::runtime_error) << bad;
}

}  // namespace
}  // namespace tarv::emu
