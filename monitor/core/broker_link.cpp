/*
 * Wraps one QTcpSocket to the broker. Outgoing messages are written and flushed at once. Incoming
 * bytes are fed to a ReplyStream that splits them into messages, and each message is emitted;
 * frames of class A are emitted a second time for the console. SendCommand tells the stream which
 * reply to expect before the bytes go out. A single-shot timer covers the case where the stream
 * holds bytes that may already be a whole list: when no more bytes arrive within kSettleMs, the
 * stream is settled and whatever it yields is delivered.
 */
#include "monitor/core/broker_link.h"

#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

// Time for the rest of a 1024-byte list part to arrive before 1020 bytes count as a whole list.
constexpr int kSettleMs = 200;

}  // namespace

BrokerLink::BrokerLink(QObject* parent) : QObject(parent) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, [this] { Deliver(stream_.Settle()); });
  connect(&socket_, &QTcpSocket::readyRead, this, &BrokerLink::CS1Read);
  connect(&socket_, &QTcpSocket::connected, this,
          [this] { socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1); });
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this] { emit ErrorSeen(); });
  // A dropped connection discards half-read messages, so bytes from a later connection are not
  // joined to them.
  connect(&socket_, &QTcpSocket::disconnected, this, [this] { stream_.Reset(); });
}

void BrokerLink::Open(const QString& address) {
  socket_.abort();
  stream_.Reset();
  address_ = address;
  socket_.connectToHost(address, port_);
}

void BrokerLink::Close() {
  settle_.stop();
  socket_.abort();
  stream_.Reset();
}

bool BrokerLink::Send(const protocol::Bytes& message) {
  if (!IsActive()) return false;
  const qint64 n = socket_.write(reinterpret_cast<const char*>(message.data()), static_cast<qint64>(message.size()));
  socket_.flush();
  return n == static_cast<qint64>(message.size());
}

bool BrokerLink::SendCommand(protocol::BrokerCommandCode code, std::uint32_t parameter) {
  if (!IsActive()) return false;
  stream_.Sent(code, parameter);
  return Send(protocol::BuildBrokerCommand(code, parameter));
}

void BrokerLink::CS1Read() {
  // Qt signals once for bytes already buffered: read until nothing is left.
  std::vector<StreamMessage> messages;
  while (socket_.bytesAvailable() > 0) {
    const QByteArray chunk = socket_.readAll();
    // held() is read before Feed, so the signal reports the unfinished bytes as they stood before
    // this chunk.
    emit BytesRead(chunk, stream_.held());
    auto part = stream_.Feed(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                             static_cast<std::size_t>(chunk.size()));
    std::move(part.begin(), part.end(), std::back_inserter(messages));
  }
  emit DataArrived();
  Deliver(std::move(messages));
  // Every read restarts the window while the stream is still unsettled, so the timer fires only
  // after kSettleMs pass with no new bytes; a settled stream cancels it.
  if (stream_.Unsettled()) settle_.start();
  else settle_.stop();
}

void BrokerLink::Deliver(std::vector<StreamMessage> messages) {
  for (const StreamMessage& m : messages) {
    emit MessageReceived(m);
    // Every message has already gone out through MessageReceived; only whole frames whose class
    // byte is A are also sent to ConsoleFrame.
    if (m.kind == StreamMessage::Kind::Frame &&
        protocol::FrameClassByte(m.bytes.data()) == static_cast<std::uint8_t>(protocol::FrameClass::A))
      emit ConsoleFrame(m.bytes);
  }
}

}  // namespace tarv::quelm
