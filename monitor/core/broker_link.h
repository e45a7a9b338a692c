// CS1: Quelm's one TCP connection to the broker's client port. Each message goes out in one write,
// flushed at once, with TCP_NODELAY; what arrives is read until nothing is left and split at message
// borders (ReplyStream), and every whole message is handed on.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>

#include "monitor/core/reply_stream.h"
#include "protocol/broker_command.h"

namespace tarv::quelm {

class BrokerLink : public QObject {
  Q_OBJECT

 public:
  static constexpr quint16 kDefaultPort = 10002;

  explicit BrokerLink(QObject* parent = nullptr);

  QTcpSocket& CS1() { return socket_; }
  void SetPort(quint16 port) { port_ = port; }
  quint16 Port() const { return port_; }

  // Connected (the TCP connection is established).
  bool IsActive() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  QString Address() const { return address_; }
  // Starts connecting to address at Port(); IsActive() tells when it is done.
  void Open(const QString& address);
  // Closes the connection; unsplit bytes and awaited replies go with it.
  void Close();

  // One message in one write, flushed at once; false when the link is not active.
  bool Send(const protocol::Bytes& message);
  // A BrokerCommand; the stream is told which reply, if any, it brings.
  bool SendCommand(protocol::BrokerCommandCode code, std::uint32_t parameter = 0);

  ReplyStream& Stream() { return stream_; }

 signals:
  // Bytes arrived (any read event): what was read, and how many bytes of unfinished messages were
  // held before.
  void BytesRead(const QByteArray& bytes, std::size_t held_before);
  void DataArrived();
  // Every whole message, in arrival order.
  void MessageReceived(const tarv::quelm::StreamMessage& message);
  // A class "A" frame (not a NotFoundFrame), whole, CRC included: the console's answers.
  void ConsoleFrame(const tarv::protocol::Bytes& frame);
  // A socket error; the link logs "Error" and goes on.
  void ErrorSeen();

 private:
  void CS1Read();
  void Deliver(std::vector<StreamMessage> messages);

  QString address_;
  quint16 port_ = kDefaultPort;
  ReplyStream stream_;
  // Settles a list part that could be a whole 127-device list or the first of several.
  QTimer settle_;
  // Last, so that it goes first: closing at its destruction, it signals handlers that use the above.
  QTcpSocket socket_;
};

}  // namespace tarv::quelm
