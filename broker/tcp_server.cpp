#include "broker/tcp_server.h"

#include <sys/socket.h>

namespace tarv::broker {

TcpConnection::TcpConnection(TcpServer& server, asio::ip::tcp::socket socket)
    : server_(server), socket_(std::move(socket)) {
  std::error_code ec;
  const auto ep = socket_.remote_endpoint(ec);
  peer_ = ec ? std::string("0.0.0.0") : ep.address().to_string();
  socket_.non_blocking(true, ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void TcpConnection::Start() { WaitReadable(); }

void TcpConnection::WaitReadable() {
  socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](std::error_code ec) {
    if (!self->open_) return;
    if (ec) {
      self->Finish();
      return;
    }
    self->OnReadable();
  });
}

void TcpConnection::OnReadable() {
  auto& buf = server_.read_buffer_;
  std::error_code ec;
  const std::size_t n = socket_.read_some(asio::buffer(buf), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    WaitReadable();
    return;
  }
  if (ec || n == 0) {
    Finish();
    return;
  }
  auto self = shared_from_this();  // the handler may close this connection
  if (!closing_ && server_.events_.data_available) server_.events_.data_available(*this, buf.data(), n);
  if (open_) WaitReadable();
}

bool TcpConnection::Send(const std::uint8_t* data, std::size_t size) {
  if (!open_ || closing_) return false;
  if (size == 0) return true;
  std::size_t done = 0;
  if (pending_.empty()) {
    std::error_code ec;
    done = socket_.write_some(asio::buffer(data, size), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      done = 0;
    } else if (ec) {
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
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](std::error_code ec) {
    self->writing_ = false;
    if (!self->open_) return;
    if (ec) {
      self->Finish();
      return;
    }
    self->Drain();
  });
}

void TcpConnection::Drain() {
  while (pending_offset_ < pending_.size()) {
    std::error_code ec;
    const std::size_t sent = socket_.write_some(
        asio::buffer(pending_.data() + pending_offset_, pending_.size() - pending_offset_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      // Give back what was sent once it is the larger part, so a slow reader keeps only its backlog.
      if (pending_offset_ > pending_.size() / 2) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_offset_));
        pending_offset_ = 0;
      }
      WaitWritable();
      return;
    }
    if (ec) {
      Finish();
      return;
    }
    pending_offset_ += sent;
  }
  std::vector<std::uint8_t>().swap(pending_);
  pending_offset_ = 0;
  if (closing_) {
    std::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_send, ec);
  }
}

void TcpConnection::Close() {
  if (!open_) return;
  Finish();
}

void TcpConnection::CloseAfterSending() {
  if (!open_ || closing_) return;
  closing_ = true;
  if (pending_.empty()) {
    std::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_send, ec);
  }
  // The peer closes on its side once it has read everything; give it a moment at most.
  linger_ = std::make_unique<asio::steady_timer>(socket_.get_executor(), std::chrono::seconds(1));
  linger_->async_wait([self = shared_from_this()](std::error_code) {
    if (self->open_) self->Finish();
  });
}

void TcpConnection::Finish() {
  if (!open_) return;
  open_ = false;
  std::error_code ec;
  socket_.close(ec);
  if (linger_) linger_->cancel();
  std::vector<std::uint8_t>().swap(pending_);
  server_.Remove(*this);
}

TcpServer::TcpServer(asio::io_context& io, std::string name, std::uint16_t port, std::size_t max_connections,
                     std::size_t read_size, TcpServerEvents events)
    : io_(io),
      name_(std::move(name)),
      port_(port),
      max_connections_(max_connections),
      events_(std::move(events)),
      acceptor_(io),
      retry_timer_(io),
      read_buffer_(read_size) {
  connections_.reserve(max_connections < 8192 ? max_connections : 8192);
}

TcpServer::~TcpServer() { Deactivate(); }

bool TcpServer::Activate(std::string& error) {
  if (active_) return true;
  std::error_code ec;
  const asio::ip::tcp::endpoint ep(asio::ip::tcp::v4(), port_);
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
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
  auto conns = std::move(connections_);
  connections_.clear();
  for (auto& c : conns) {
    c->open_ = false;
    c->socket_.close(ec);
    if (c->linger_) c->linger_->cancel();
  }
}

void TcpServer::Accept() {
  if (!active_ || accepting_ || connections_.size() >= max_connections_) return;
  accepting_ = true;
  acceptor_.async_accept([this, life = std::weak_ptr<int>(life_)](std::error_code ec,
                                                                  asio::ip::tcp::socket socket) {
    if (life.expired()) return;
    accepting_ = false;
    if (!active_) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      const int e = ec.value();
      if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == ECONNABORTED || e == EPROTO) {
        // Out of descriptors or a connection that died in the backlog: try again shortly.
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this, life = std::weak_ptr<int>(life_)](std::error_code tec) {
          if (!tec && !life.expired()) Accept();
        });
        return;
      }
      Deactivate();
      if (events_.inactive) events_.inactive();
      return;
    }
    auto c = std::make_shared<TcpConnection>(*this, std::move(socket));
    c->index_ = connections_.size();
    connections_.push_back(c);
    if (events_.client_active) events_.client_active(*c);
    if (c->open_) c->Start();
    Accept();
  });
}

void TcpServer::Remove(TcpConnection& c) {
  const std::size_t i = c.index_;
  if (i >= connections_.size() || connections_[i].get() != &c) return;
  ConnectionPtr keep = connections_[i];
  connections_[i] = std::move(connections_.back());
  connections_[i]->index_ = i;
  connections_.pop_back();
  // The removal event runs after the current handler, as a socket event of its own.
  asio::post(io_, [this, keep, life = std::weak_ptr<int>(life_)] {
    if (!life.expired() && events_.client_removed) events_.client_removed(*keep);
  });
  Accept();
}

}  // namespace tarv::broker
