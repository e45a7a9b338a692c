// A scripted broker on 127.0.0.1 for the window and console tests: it records what Quelm sends (8-byte
// commands and frames) and answers as the test says, in pieces when asked.
#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::quelm::testing {

class FakeBroker : public QObject {
  Q_OBJECT

 public:
  FakeBroker();
  quint16 port() const { return server_.serverPort(); }

  // Called with each 8-byte command received.
  std::function<void(const protocol::Bytes& command)> on_command;
  // Called with each whole frame received.
  std::function<void(const protocol::Bytes& frame)> on_frame;

  // Writes bytes now, cut before each offset in cuts, each piece in its own write a few ms apart.
  void Send(const protocol::Bytes& bytes, const std::vector<std::size_t>& cuts = {});
  void SendLater(int ms, const protocol::Bytes& bytes);
  void DropConnection();

  int connections() const { return connections_; }
  const std::vector<protocol::Bytes>& commands() const { return commands_; }
  const std::vector<protocol::Bytes>& frames() const { return frames_; }
  std::size_t bytes_received() const { return received_; }
  bool connected() const { return peer_ != nullptr && peer_->state() == QAbstractSocket::ConnectedState; }

 private:
  void Read();

  QTcpServer server_;
  QTcpSocket* peer_ = nullptr;
  QByteArray pending_;
  int connections_ = 0;
  std::vector<protocol::Bytes> commands_;
  std::vector<protocol::Bytes> frames_;
  std::size_t received_ = 0;
};

}  // namespace tarv::quelm::testing
