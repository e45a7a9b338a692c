// A listening TCP server with a bounded list of connections and the events the broker handles:
// client active, data available, client removed and server inactive.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/socket_poll.h"

namespace tarv::broker {

class TcpServer;

class TcpConnection : public std::enable_shared_from_this<TcpConnection>, private SocketPoll::Watcher {
 public:
  // Takes the accepted, non-blocking socket fd.
  TcpConnection(TcpServer& server, int fd, std::string peer);
  ~TcpConnection();

  const std::string& PeerAddress() const { return peer_; }
  bool Connected() const { return open_ && !closing_; }

  // Queues a whole message; false when the connection is closed or its queue is full.
  bool Send(const std::uint8_t* data, std::size_t size);
  bool Send(const std::vector<std::uint8_t>& data) { return Send(data.data(), data.size()); }

  // Closes the socket at once; queued bytes are dropped. The removal event follows.
  void Close();
  // Sends what is queued, shuts the sending side down, then closes.
  void CloseAfterSending();

  // The user value of the connection: a slot number on the client port.
  std::uint32_t slot = 0;
  // On the device port: the session the connection owns, or none.
  void* link = nullptr;

 private:
  friend class TcpServer;
  void Start();
  void Ready(std::uint32_t events) override;
  void OnReadable();
  void WaitWritable();
  void Drain();
  void Finish();
  // Leaves the poll and closes the socket.
  void CloseSocket();

  TcpServer& server_;
  int fd_;
  std::int64_t key_ = -1;  // in the server's poll
  std::string peer_;
  std::vector<std::uint8_t> pending_;  // bytes not yet taken by the socket, from pending_offset_ on
  std::size_t pending_offset_ = 0;
  bool open_ = true;
  bool closing_ = false;
  bool writing_ = false;
  std::size_t index_ = 0;  // position in the server's list
  std::unique_ptr<asio::steady_timer> linger_;
};

using ConnectionPtr = std::shared_ptr<TcpConnection>;

// What a server tells its owner; a call may close any connection, the one it names too.
class TcpServerEvents {
 public:
  virtual void ClientActive(TcpConnection&) {}
  // data points into a buffer that is reused after the call
  virtual void DataAvailable(TcpConnection&, const std::uint8_t* data, std::size_t size) {}
  virtual void ClientRemoved(TcpConnection&) {}
  virtual void Inactive() {}

 protected:
  ~TcpServerEvents() = default;
};

class TcpServer {
 public:
  // The connections' sockets are watched by poll, which outlives the server.
  TcpServer(asio::io_context& io, SocketPoll& poll, std::string name, std::uint16_t port,
            std::size_t max_connections, std::size_t read_size, TcpServerEvents& events);
  ~TcpServer();

  const std::string& Name() const { return name_; }
  std::uint16_t Port() const { return port_; }

  // Starts listening on every local IPv4 address; false (with the reason) when the port cannot be bound.
  bool Activate(std::string& error);
  // Stops listening and closes every connection; no removal events follow.
  void Deactivate();
  bool Active() const { return active_; }

  std::size_t ConnectionCount() const { return connections_.size(); }
  TcpConnection* ConnectionAt(std::size_t index) const {
    return index < connections_.size() ? connections_[index].get() : nullptr;
  }

  // Bytes a connection may hold queued before further messages are refused.
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;

 private:
  friend class TcpConnection;
  void Accept();
  void AcceptReady();
  void Remove(TcpConnection& c);

  asio::io_context& io_;
  std::string name_;
  std::uint16_t port_;
  std::size_t max_connections_;
  TcpServerEvents& events_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  SocketPoll& poll_;
  std::vector<ConnectionPtr> connections_;
  std::vector<std::uint8_t> read_buffer_;
  bool active_ = false;
  bool accepting_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // outlived by posted events
};

}  // namespace tarv::broker
