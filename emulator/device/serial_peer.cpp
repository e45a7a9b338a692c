/*
 * Connects an emulated device's serial port to something that answers it, either a pseudo-terminal
 * made for a COMn name or a TCP connection to tcp:HOST:PORT, and runs request and answer exchanges
 * over it. The constructor only parses the address. Descriptor opens the TCP socket on first use
 * and keeps it; Drop forgets it after a write failure or a closed connection, so the next Exchange
 * reconnects. Exchange sets the pty's baud rate, discards stale input, writes the payload with
 * WriteAll and collects reads until the line falls quiet.
 */
#include "emulator/device/serial_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/com_port.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

namespace {

using Clock = std::chrono::steady_clock;

// Retries short writes until every byte is out. A zero write, EAGAIN or EINTR waits up to 1 ms for
// room, and after 1000 such rounds it gives up with false. MSG_NOSIGNAL keeps a closed socket from
// raising SIGPIPE.
bool WriteAll(int fd, const Bytes& bytes, bool socket) {
  std::size_t done = 0;
  for (int idle = 0; done < bytes.size() && idle < 1000;) {
    const ssize_t n = socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1);
    ++idle;
  }
  return done == bytes.size();
}

// One non-blocking read of the pty master or the socket.
ssize_t ReadSome(int fd, std::uint8_t* buffer, std::size_t room, bool socket) {
  // MSG_DONTWAIT makes each socket read non-blocking, since Descriptor leaves the socket itself
  // blocking.
  return socket ? ::recv(fd, buffer, room, MSG_DONTWAIT) : ::read(fd, buffer, room);
}

}  // namespace

SerialPeer::SerialPeer(const std::string& address, PeerTiming timing) : timing_(timing) {
  // A COMn name takes precedence over TCP parsing, and no TCP connection is made here.
  if (const auto com = platform::ComNumber(address)) {
    pty_ = std::make_unique<platform::PtyPort>(*com, platform::PtyPort::Options{});
    return;
  }
  const auto colon = address.rfind(':');
  char* end = nullptr;
  const unsigned long port = colon == std::string::npos ? 0 : std::strtoul(address.c_str() + colon + 1, &end, 10);
  if (address.rfind("tcp:", 0) != 0 || colon <= 4 || port == 0 || port > 65535 || *end != '\0')
    throw std::runtime_error("bad peer " + address + " (COMn or tcp:HOST:PORT)");
  host_ = address.substr(4, colon - 4);
  port_ = static_cast<int>(port);
}

SerialPeer::~SerialPeer() { Drop(); }

void SerialPeer::Drop() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

int SerialPeer::Descriptor() {
  if (pty_) return pty_->master();
  if (socket_ >= 0) return socket_;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  // The host must be a numeric IPv4 address; a name fails here with error_ set, not in the
  // constructor.
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) {
    error_ = "bad address " + host_;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error_ = "connect " + host_ + ":" + std::to_string(port_) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  socket_ = fd;
  return fd;
}

Bytes SerialPeer::Exchange(const Bytes& payload, std::uint8_t baud_index) {
  error_.clear();
  // Only a pty gets the rate; an out-of-range index keeps the previous rate.
  if (pty_ && baud_index < protocol::kBaudIndexCount) pty_->SetBaudrate(protocol::kBaudRates[baud_index]);
  const int fd = Descriptor();
  if (fd < 0) return {};
  std::uint8_t buffer[4096];
  // What an earlier answer left behind after its quiet window belongs to nobody.
  while (ReadSome(fd, buffer, sizeof buffer, !pty_) > 0) {
  }
  if (!WriteAll(fd, payload, !pty_)) {
    error_ = std::string("write: ") + std::strerror(errno);
    Drop();
    return {};
  }
  Bytes answer;
  // The first wait is answer_wait_ms. After each chunk, the deadline moves to quiet_ms from now,
  // so with 1000 and 30, bytes at 200 and 220 ms end the answer at about 250 ms.
  auto deadline = Clock::now() + std::chrono::milliseconds(timing_.answer_wait_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or failure loops back to the deadline check.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer, !pty_);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Zero means the peer closed; any other failure also ends the answer, keeping what already
    // came.
    if (n <= 0) {
      error_ = pty_ ? "the pty failed" : "the peer closed the connection";
      Drop();
      break;
    }
    answer.insert(answer.end(), buffer, buffer + n);
    deadline = Clock::now() + std::chrono::milliseconds(timing_.quiet_ms);
  }
  if (answer.empty() && error_.empty()) error_ = "no answer";
  return answer;
}

}  // namespace tarv::emu
