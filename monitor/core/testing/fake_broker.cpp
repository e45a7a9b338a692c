/*
 * Runs a loopback TCP server that serves one client at a time. It splits what that client sends
 * into 8-byte commands and frames, records them and passes each to the test's callbacks. Send
 * writes a reply whole or in timed pieces, so the client's reassembly can be exercised.
 */
#include "monitor/core/testing/fake_broker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm::testing {

FakeBroker::FakeBroker() {
  // Port 0 lets the system choose a free port, which port() reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      // A newer connection replaces the peer, and bytes left over from the old one are discarded.
      if (peer_ != nullptr) peer_->deleteLater();
      peer_ = s;
      pending_.clear();
      ++connections_;
      // Low delay turns off Nagle batching, so small writes go out at once.
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      connect(s, &QTcpSocket::readyRead, this, &FakeBroker::Read);
    }
  });
}

void FakeBroker::Read() {
  if (peer_ == nullptr) return;
  const QByteArray chunk = peer_->readAll();
  received_ += static_cast<std::size_t>(chunk.size());
  pending_ += chunk;
  for (;;) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.constData());
    const auto n = static_cast<std::size_t>(pending_.size());
    // Nothing is decided until a command's size is held. A magic prefix then means an 8-byte
    // command; anything else is a frame sized from its header.
    if (n < protocol::kCommandSize) return;
    const bool command = protocol::HasMagic(p, n);
    const std::size_t size = command ? protocol::kCommandSize : protocol::FramePayloadLength(p) + protocol::kFrameOverhead;
    if (n < size) return;
    protocol::Bytes message(p, p + size);
    pending_.remove(0, static_cast<qsizetype>(size));
    if (command) {
      commands_.push_back(message);
      if (on_command) on_command(message);
    } else {
      frames_.push_back(message);
      if (on_frame) on_frame(message);
    }
  }
}

void FakeBroker::Send(const protocol::Bytes& bytes, const std::vector<std::size_t>& cuts) {
  if (peer_ == nullptr) return;
  std::size_t from = 0;
  const auto write = [this, &bytes](std::size_t a, std::size_t b) {
    peer_->write(reinterpret_cast<const char*>(bytes.data() + a), static_cast<qint64>(b - a));
    peer_->flush();
  };
  for (std::size_t cut : cuts) {
    write(from, cut);
    // Each piece waits up to 100 ms to be written and 3 ms more before the next, so the pieces
    // tend to reach the client as separate reads.
    peer_->waitForBytesWritten(100);
    QThread::msleep(3);
    from = cut;
  }
  write(from, bytes.size());
}

void FakeBroker::SendLater(int ms, const protocol::Bytes& bytes) {
  // bytes is copied into the timer callback, and the timer is tied to this object.
  QTimer::singleShot(ms, this, [this, bytes] { Send(bytes); });
}

void FakeBroker::DropConnection() {
  // abort closes the socket at once; peer_ stays set until a new connection replaces it, so
  // connected() reports false meanwhile.
  if (peer_ != nullptr) peer_->abort();
}

}  // namespace tarv::quelm::testing
