/*
 * Accepts IPv4 TCP connections and gives each accepted socket to a TcpConnection that registers
 * with the shared SocketPoll and reports to the owner through TcpServerEvents. Incoming data is
 * read into one buffer shared by all connections of a server and handed straight to DataAvailable.
 * Outgoing data goes to the socket first, and only the part the socket refuses is queued until the
 * poll reports it writable. Connections sit in a vector and each knows its own position in it, so
 * a removal swaps in the last entry. Callbacks hold weak pointers to life_, so those still queued
 * after the server is destroyed do nothing.
 */
#include "broker/tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarv::broker {

TcpConnection::TcpConnection(TcpServer& server, int fd, std::string peer)
    : server_(server), fd_(fd), peer_(std::move(peer)) {
  // Turns off Nagle's algorithm so each small message goes out at once; a failure here is ignored.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void TcpConnection::Start() {
  // Write interest is asked for only when a Send made from ClientActive already queued bytes. A
  // negative key means registration failed, and Finish then removes the connection again.
  key_ = server_.poll_.Add(fd_, *this, writing_);
  if (key_ < 0) Finish();
}

void TcpConnection::Ready(std::uint32_t events) {
  // Queued bytes go out before the read handler can queue more. If Drain fails it calls Finish,
  // which clears open_ so the read below is skipped.
  if (writing_ && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) Drain();
  if (open_ && (events & (EPOLLIN | EPOLLERR | EPOLLHUP))) OnReadable();
}

void TcpConnection::OnReadable() {
  auto& buf = server_.read_buffer_;
  ssize_t n;
  // Makes a single read into the server-wide buffer and retries it only when a signal interrupted
  // it.
  do n = ::read(fd_, buf.data(), buf.size());
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // Zero means the peer closed its side; any other error also drops the connection.
  if (n <= 0) {
    Finish();
    return;
  }
  // Once CloseAfterSending has run, incoming bytes are read and thrown away without reaching the
  // owner.
  if (closing_) return;
  auto self = shared_from_this();  // the handler may close this connection
  server_.events_.DataAvailable(*this, buf.data(), static_cast<std::size_t>(n));
}

bool TcpConnection::Send(const std::uint8_t* data, std::size_t size) {
  if (!open_ || closing_) return false;
  if (size == 0) return true;
  std::size_t done = 0;
  // With nothing queued, the message is tried on the socket directly and only the unsent tail is
  // queued, so the order of bytes is kept. For example, a 100-byte message of which the socket
  // takes 60 leaves 40 bytes queued.
  if (pending_.empty()) {
    ssize_t n;
    do n = ::send(fd_, data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n >= 0) {
      done = static_cast<std::size_t>(n);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    }
    if (done == size) return true;
  } else if (pending_.size() - pending_offset_ + size > TcpServer::kMaxQueuedBytes) {
    return false;
  }
  pending_.insert(pending_.end(), data + done, data + size);
  WaitWritable();
  return true;
}

void TcpConnection::WaitWritable() {
  if (writing_) return;
  writing_ = true;
  server_.poll_.SetWriteInterest(key_, fd_, true);
}

void TcpConnection::Drain() {
  while (pending_offset_ < pending_.size()) {
    const ssize_t sent =
        ::send(fd_, pending_.data() + pending_offset_, pending_.size() - pending_offset_, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Give back what was sent once it is the larger part, so a slow reader keeps only its backlog.
      if (pending_offset_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_offset_));
        pending_offset_ = 0;
      }
      return;
    }
    if (sent < 0) {
      Finish();
      return;
    }
    pending_offset_ += static_cast<std::size_t>(sent);
  }
  // Swapping with an empty vector frees the capacity as well as the contents.
  std::vector<std::uint8_t>().swap(pending_);
  pending_offset_ = 0;
  writing_ = false;
  server_.poll_.SetWriteInterest(key_, fd_, false);
  // After CloseAfterSending, the sending side is shut only once the backlog is fully sent, so the
  // peer sees end of stream after the last byte.
  if (closing_) ::shutdown(fd_, SHUT_WR);
}

void TcpConnection::Close() {
  if (!open_) return;
  Finish();
}

void TcpConnection::CloseAfterSending() {
  if (!open_ || closing_) return;
  closing_ = true;
  // When bytes are still queued, the shutdown is left to Drain.
  if (pending_.empty()) ::shutdown(fd_, SHUT_WR);
  // The peer closes on its side once it has read everything; give it a moment at most.
  linger_ = std::make_unique<asio::steady_timer>(server_.io_, std::chrono::seconds(1));
  linger_->async_wait([self = shared_from_this()](std::error_code) {
    if (self->open_) self->Finish();
  });
}

void TcpConnection::CloseSocket() {
  if (fd_ < 0) return;
  server_.poll_.Remove(key_);
  key_ = -1;
  ::close(fd_);
  fd_ = -1;
}

void TcpConnection::Finish() {
  if (!open_) return;
  // open_ is cleared first, so a later call from Drain, from the linger timer or from a handler
  // returns at once.
  open_ = false;
  CloseSocket();
  if (linger_) linger_->cancel();
  std::vector<std::uint8_t>().swap(pending_);
  server_.Remove(*this);
}

TcpServer::TcpServer(asio::io_context& io, SocketPoll& poll, std::string name, std::uint16_t port,
                     std::size_t max_connections, std::size_t read_size, TcpServerEvents& events)
    : io_(io),
      name_(std::move(name)),
      port_(port),
      max_connections_(max_connections),
      events_(events),
      acceptor_(io),
      retry_timer_(io),
      poll_(poll),
      read_buffer_(read_size) {
  // The reservation is capped at 8192 so that a large limit does not reserve its full size at
  // start.
  connections_.reserve(max_connections < 8192 ? max_connections : 8192);
}

TcpServer::~TcpServer() { Deactivate(); }

bool TcpServer::Activate(std::string& error) {
  if (active_) return true;
  std::error_code ec;
  const asio::ip::tcp::endpoint ep(asio::ip::tcp::v4(), port_);
  acceptor_.open(ep.protocol(), ec);
  // With reuse_address set, the port can be bound again while earlier connections linger in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor_.non_blocking(true, ec);
  if (ec) {
    error = ec.message();
    std::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  active_ = true;
  Accept();
  return true;
}

void TcpServer::Deactivate() {
  active_ = false;
  accepting_ = false;
  std::error_code ec;
  acceptor_.close(ec);
  retry_timer_.cancel();
  // Moving the list out means Remove finds nothing. Each connection is closed without Finish, so
  // no removal events are posted.
  auto conns = std::move(connections_);
  connections_.clear();
  for (auto& c : conns) {
    c->open_ = false;
    c->CloseSocket();
    if (c->linger_) c->linger_->cancel();
  }
}

void TcpServer::Accept() {
  // At most one wait is outstanding. When the list is full, accepting pauses until Remove calls
  // Accept again.
  if (!active_ || accepting_ || connections_.size() >= max_connections_) return;
  accepting_ = true;
  acceptor_.async_wait(asio::socket_base::wait_read, [this, life = std::weak_ptr<int>(life_)](std::error_code ec) {
    if (life.expired()) return;
    accepting_ = false;
    if (!active_ || ec) return;
    AcceptReady();
  });
}

void TcpServer::AcceptReady() {
  // Takes connections until the backlog is empty or the limit is reached, then arms a new wait.
  while (active_ && connections_.size() < max_connections_) {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    const int fd = ::accept4(acceptor_.native_handle(), reinterpret_cast<sockaddr*>(&addr), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EAGAIN || e == EWOULDBLOCK) break;
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == ECONNABORTED || e == EPROTO) {
        // Out of descriptors or a connection that died in the backlog: try again shortly.
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this, life = std::weak_ptr<int>(life_)](std::error_code tec) {
          if (!tec && !life.expired()) Accept();
        });
        return;
      }
      // Any other accept error stops the listener for good and tells the owner through Inactive.
      Deactivate();
      events_.Inactive();
      return;
    }
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    if (addr.sin_family == AF_INET) ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    auto c = std::make_shared<TcpConnection>(*this, fd, text);
    c->index_ = connections_.size();
    connections_.push_back(c);
    // ClientActive may close the new connection, so it joins the poll only if it is still open.
    events_.ClientActive(*c);
    if (c->open_) c->Start();
  }
  Accept();
}

void TcpServer::Remove(TcpConnection& c) {
  const std::size_t i = c.index_;
  // Returns without acting for a connection already taken out of the list, for example a second
  // Finish path or one that Deactivate handled.
  if (i >= connections_.size() || connections_[i].get() != &c) return;
  ConnectionPtr keep = connections_[i];
  // Removal in constant time by moving the last entry into the gap. For example, removing index 2
  // of 5 moves the entry at 4 to 2 and updates its index_.
  connections_[i] = std::move(connections_.back());
  connections_[i]->index_ = i;
  connections_.pop_back();
  // The removal event runs after the current handler, as a socket event of its own.
  asio::post(io_, [this, keep, life = std::weak_ptr<int>(life_)] {
    if (!life.expired()) events_.ClientRemoved(*keep);
  });
  // A freed place may let a paused accept go on.
  Accept();
}

}  // namespace tarv::broker
