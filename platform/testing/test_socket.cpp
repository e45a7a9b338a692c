/*
 * Wraps one TCP connection to a local port for tests. Connect retries until something listens,
 * Send writes in one call, and the receive calls wait through WaitReadable, each against a
 * deadline turned into the time left. peer_closed_ records that a read saw end of file or an
 * error; it stops ReceiveFor and makes ExpectClosed succeed at once. One object owns the socket,
 * and a move hands it over, leaving the source with -1.
 */
#include "platform/testing/test_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace tarv::testing {

using Clock = std::chrono::steady_clock;

namespace {
milliseconds Left(Clock::time_point end) {
  // Clamped at zero because a negative poll time-out would wait forever; at zero, poll only checks
  // once.
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(end - Clock::now()));
}
}  // namespace

TestSocket::TestSocket(TestSocket&& other) noexcept { *this = std::move(other); }

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
  if (this != &other) {
    Close();
    // The source is left with -1 so that only one object closes the descriptor.
    fd_ = std::exchange(other.fd_, -1);
    peer_closed_ = other.peer_closed_;
    dropped_ = std::move(other.dropped_);
  }
  return *this;
}

TestSocket::~TestSocket() { Close(); }

void TestSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TestSocket::Connect(int port, milliseconds timeout) {
  Close();
  peer_closed_ = false;
  const auto end = Clock::now() + timeout;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    // Each try uses a new socket, since a socket whose connect failed is not reused; the 20 ms
    // pause gives a starting server time to listen.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      return true;
    }
    ::close(fd);
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

bool TestSocket::Send(const Bytes& bytes) {
  if (fd_ < 0) return false;
  // MSG_NOSIGNAL makes writing to a closed peer an error instead of SIGPIPE; a partial write also
  // counts as failure.
  const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(bytes.size());
}

bool TestSocket::Send(std::string_view text) { return Send(Bytes(text.begin(), text.end())); }

bool TestSocket::WaitReadable(milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  int r;
  // An interrupted poll starts again with the whole time-out. Hang-up and error also count as
  // readable, so the next recv sees 0 or -1.
  do r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  while (r < 0 && errno == EINTR);
  return r > 0;
}

std::optional<Bytes> TestSocket::ReceiveExactly(std::size_t n, milliseconds timeout) {
  if (fd_ < 0) return std::nullopt;
  const auto end = Clock::now() + timeout;
  Bytes out(n);
  std::size_t have = 0;
  while (have < n) {
    if (!WaitReadable(Left(end))) return std::nullopt;
    const ssize_t r = ::recv(fd_, out.data() + have, n - have, 0);
    if (r <= 0) {
      peer_closed_ = true;
      // Bytes received before a close or a time-out are thrown away.
      return std::nullopt;
    }
    have += static_cast<std::size_t>(r);
  }
  return out;
}

Bytes TestSocket::ReceiveFor(milliseconds time) {
  Bytes out;
  if (fd_ < 0) return out;
  const auto end = Clock::now() + time;
  std::uint8_t buf[4096];
  while (!peer_closed_ && WaitReadable(Left(end))) {
    const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    if (r <= 0) {
      peer_closed_ = true;
      break;
    }
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

bool TestSocket::ExpectClosed(milliseconds timeout) {
  if (fd_ < 0) return false;
  const auto end = Clock::now() + timeout;
  std::uint8_t buf[4096];
  // A peer already seen closed returns true at once.
  while (!peer_closed_) {
    if (!WaitReadable(Left(end))) return false;
    const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    if (r <= 0) peer_closed_ = true;
    else dropped_.insert(dropped_.end(), buf, buf + r);
  }
  return true;
}

}  // namespace tarv::testing
