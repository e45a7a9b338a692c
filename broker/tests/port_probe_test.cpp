// The broker's test connection to its own client port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "broker/port_probe.h"

namespace tarv::broker {
namespace {

// A socket bound to 127.0.0.1 on a free port, listening or not.
struct LocalSocket {
  explicit LocalSocket(bool listen) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listen) ::listen(fd, 4);
  }
  ~LocalSocket() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

TEST(ResolveHostAddress, DottedTextNamesAndFailures) {
  EXPECT_EQ(ResolveHostAddress("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ResolveHostAddress("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(ResolveHostAddress("localhost"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ResolveHostAddress("no-such-host-tarv"), 0u);
  EXPECT_EQ(ResolveHostAddress("300.1.2.3"), 0u);
}

TEST(ProbeTcpPort, ListeningPortAnswersAndAClosedOneDoesNot) {
  LocalSocket listening(true);
  EXPECT_TRUE(ProbeTcpPort("127.0.0.1", listening.port));
  LocalSocket bound_only(false);  // holds the port so that nothing else listens there
  EXPECT_FALSE(ProbeTcpPort("127.0.0.1", bound_only.port));
  EXPECT_FALSE(ProbeTcpPort("no-such-host-tarv", listening.port));
}

}  // namespace
}  // namespace tarv::broker
