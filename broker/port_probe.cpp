/*
 * Turns a host name or dotted-decimal text into an IPv4 address, and tests whether a TCP port
 * there accepts a connection. ProbeTcpPort resolves the host first, then starts a non-blocking
 * connect and waits at most kProbeTimeoutMs for its outcome, closing the socket in every case.
 */
#include "broker/port_probe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarv::broker {

namespace {

constexpr int kProbeTimeoutMs = 2000;

}  // namespace

in_addr_t ResolveHostAddress(const std::string& host) {
  // Any text containing a dot goes only to inet_pton and never to a name look-up, so text such as
  // "1.2.3" gives 0.
  if (host.find('.') != std::string::npos) {
    in_addr addr{};
    return ::inet_pton(AF_INET, host.c_str(), &addr) == 1 ? addr.s_addr : 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  // Only the first result is used; the address is copied out before the list is freed.
  const in_addr_t addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return addr;
}

bool ProbeTcpPort(const std::string& host, std::uint16_t port) {
  const in_addr_t address = ResolveHostAddress(host);
  if (address == 0) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  bool result = false;
  // A connect can finish at once; EINPROGRESS means it is pending, and any other errno leaves the
  // result false.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    result = true;
  } else if (errno == EINPROGRESS) {
    // A connect in progress: wait until the socket is writable, then ask how the connect ended.
    pollfd p{fd, POLLOUT, 0};
    int ready;
    // A poll interrupted by a signal is started again with the full timeout; a return of 0 is a
    // timeout and leaves the result false.
    do ready = ::poll(&p, 1, kProbeTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0) {
      int error = 0;
      socklen_t len = sizeof error;
      // Writability alone does not mean success: SO_ERROR holds the connect's own outcome, 0 on
      // success.
      result = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace tarv::broker
