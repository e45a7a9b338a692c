// tarv-anchor --settings FILE: the benchmark's anchor, the least a one-thread relay has to do for the
// round trips the benchmark measures. Raw epoll on BasePort+2 (clients) and BasePort+3 (devices) of
// Dorvel's settings file: an identification is answered with a TimeReply, a client frame gets the
// client's slot stamped and goes to the device of its DeviceId, a device frame goes to the client in
// the slot of its byte 0. Nothing else: no log, no busy window, no supervision. SIGTERM ends it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/broker_settings/settings.h"
#include "platform/this_process.h"
#include "protocol/device_packets.h"
#include "protocol/local_time.h"
#include "protocol/transit_frame.h"

namespace {

namespace protocol = tarv::protocol;

volatile std::sig_atomic_t stopping = 0;

struct Connection {
  int fd = -1;
  bool device = false;
  std::uint8_t slot = 0;        // a client's
  std::uint32_t device_id = 0;  // a device's, once identified
  std::vector<std::uint8_t> carry;  // the start of a message that goes on in the next read
};

class Relay {
 public:
  bool Listen(std::uint16_t client_port, std::uint16_t device_port);
  void Run();

 private:
  int ListenOn(std::uint16_t port);
  void Accept(int listener, bool device);
  void Read(Connection& c);
  // Handles the whole messages at the front of data; returns the bytes taken.
  std::size_t Messages(Connection& c, std::uint8_t* data, std::size_t size);
  void Close(Connection& c);
  static void Write(int fd, const std::uint8_t* data, std::size_t size) {
    if (fd >= 0 && ::write(fd, data, size) < 0) {
      // a full or dead peer loses the frame, as nothing here waits
    }
  }

  int epoll_ = -1;
  int client_listener_ = -1, device_listener_ = -1;
  std::vector<std::unique_ptr<Connection>> by_fd_;
  int slot_fd_[protocol::kSlotCount + 1];
  std::unordered_map<std::uint32_t, int> device_fd_;
  std::uint8_t next_slot_ = 1;
  std::uint8_t buffer_[64 * 1024];
};

int Relay::ListenOn(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Relay::Listen(std::uint16_t client_port, std::uint16_t device_port) {
  for (int& fd : slot_fd_) fd = -1;
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  client_listener_ = ListenOn(client_port);
  device_listener_ = ListenOn(device_port);
  return epoll_ >= 0 && client_listener_ >= 0 && device_listener_ >= 0;
}

void Relay::Run() {
  epoll_event events[256];
  while (!stopping) {
    const int n = ::epoll_wait(epoll_, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == client_listener_ || fd == device_listener_) {
        Accept(fd, fd == device_listener_);
      } else if (static_cast<std::size_t>(fd) < by_fd_.size() && by_fd_[fd]) {
        Read(*by_fd_[fd]);
      }
    }
  }
}

void Relay::Accept(int listener, bool device) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->device = device;
    if (!device) {
      for (int k = 0; k < protocol::kSlotCount && !c->slot; ++k) {
        const std::uint8_t s = next_slot_;
        next_slot_ = next_slot_ >= protocol::kSlotCount ? 1 : next_slot_ + 1;
        if (slot_fd_[s] < 0) c->slot = s;
      }
      if (!c->slot) {
        ::close(fd);
        continue;
      }
      slot_fd_[c->slot] = fd;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    if (by_fd_.size() <= static_cast<std::size_t>(fd)) by_fd_.resize(static_cast<std::size_t>(fd) + 1);
    by_fd_[fd] = std::move(c);
  }
}

void Relay::Read(Connection& c) {
  std::size_t have = c.carry.size();
  if (have) std::memcpy(buffer_, c.carry.data(), have);
  const ssize_t n = ::read(c.fd, buffer_ + have, protocol::kMaxReadBlock);
  if (n <= 0) {
    Close(c);
    return;
  }
  have += static_cast<std::size_t>(n);
  const std::size_t taken = Messages(c, buffer_, have);
  c.carry.assign(buffer_ + taken, buffer_ + have);
}

std::size_t Relay::Messages(Connection& c, std::uint8_t* data, std::size_t size) {
  std::size_t offset = 0;
  while (offset < size) {
    std::uint8_t* m = data + offset;
    const std::size_t rest = size - offset;
    if (protocol::HasMagic(m, rest)) {
      // An identification (12 bytes) or a keep-alive (8) from a device, a command (8) from a client.
      const std::size_t length = c.device && rest >= 12 ? 12 : 8;
      if (rest < length) return offset;
      if (c.device) {
        if (const auto id = protocol::ParseDeviceIdPacket(m, length)) {
          c.device_id = id->device_id;
          device_fd_[c.device_id] = c.fd;
          const auto reply = protocol::BuildTimeReply(protocol::NowLocal());
          Write(c.fd, reply.data(), reply.size());
        }
      }
      offset += length;
      continue;
    }
    if (rest < 2 || !protocol::IsFrameClass(m[1])) return size;  // nothing the benchmark sends
    if (rest < protocol::kFrameHeader) return offset;
    const std::size_t length = protocol::FramePayloadLength(m) + protocol::kFrameOverhead;
    if (length > protocol::kMaxDeviceFrame) return size;
    if (rest < length) return offset;
    if (c.device) {
      if (m[0] >= 1 && m[0] <= protocol::kSlotCount) Write(slot_fd_[m[0]], m, length);
    } else if (const auto it = device_fd_.find(protocol::FrameDeviceId(m)); it != device_fd_.end()) {
      protocol::StampClientSlot(m, length, c.slot);
      Write(it->second, m, length);
    }
    offset += length;
  }
  return offset;
}

void Relay::Close(Connection& c) {
  const int fd = c.fd;
  if (c.device) {
    if (const auto it = device_fd_.find(c.device_id); it != device_fd_.end() && it->second == fd) device_fd_.erase(it);
  } else {
    slot_fd_[c.slot] = -1;
  }
  ::close(fd);
  by_fd_[fd].reset();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--settings") {
    std::fprintf(stderr, "usage: tarv-anchor --settings FILE\n");
    return 2;
  }
  const auto load = tarv::broker::LoadSettings(argv[2]);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, [](int) { stopping = 1; });
  tarv::platform::RaiseFileLimit();
  Relay relay;
  const auto base = load.settings.BasePort;
  if (!relay.Listen(static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3))) {
    std::fprintf(stderr, "tarv-anchor: cannot listen on %u and %u: %s\n", base + 2, base + 3, std::strerror(errno));
    return 1;
  }
  relay.Run();
  return 0;
}
