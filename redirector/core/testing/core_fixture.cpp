/*
 * Test scaffolding for the redirector core. AppPort plays a serial program on the pty side of a
 * virtual port, with nonblocking I/O polled in short waits that keep the Qt event loop, and so the
 * core, running. FakeBroker listens on a free loopback port and records what arrives. On the
 * newest connection it also cuts the bytes into whole transit frames, can echo them back at once
 * or after a delay, and counts frames that would fall in the broker's busy window. CoreTest points
 * the COM folder at a temporary folder before building the Redirector, collects its work log and
 * adds ports by index.
 */
#include "redirector/core/testing/core_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>

#include "platform/com_port.h"
#include "protocol/transit_frame.h"

namespace tarv::telvo::testing {

AppPort::AppPort(const QString& path) {
  // O_NONBLOCK makes a full or empty pty return at once, so Write and Read can keep the event loop
  // running between tries; O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  fd_ = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

AppPort::~AppPort() { Close(); }

void AppPort::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool AppPort::Write(const QByteArray& bytes) {
  qsizetype done = 0;
  QElapsedTimer timer;
  timer.start();
  // The 10 s cap bounds a port the core never drains; on timeout the partial count makes the
  // result false.
  while (done < bytes.size() && timer.elapsed() < 10000) {
    const ssize_t n = write(fd_, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EAGAIN)
      return false;
    else
      QTest::qWait(1);
  }
  return done == bytes.size();
}

QByteArray AppPort::Read(int n, int timeout_ms) {
  QByteArray got;
  QElapsedTimer timer;
  timer.start();
  while (got.size() < n && timer.elapsed() < timeout_ms) {
    char buffer[4096];
    // Any failed read, EAGAIN or otherwise, just waits 2 ms, so only the byte count or the timeout
    // ends the loop.
    const ssize_t r = read(fd_, buffer, sizeof buffer);
    if (r > 0)
      got.append(buffer, static_cast<int>(r));
    else
      QTest::qWait(2);
  }
  return got;
}

// 1 << 30 is a count never reached, so only the time ends the read.
QByteArray AppPort::ReadFor(int ms) { return Read(1 << 30, ms); }

bool AppPort::SetBaud(unsigned speed_constant) {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return false;
  // speed_constant is a termios constant such as B115200, not a plain number of bits per second.
  cfsetspeed(&t, speed_constant);
  return tcsetattr(fd_, TCSANOW, &t) == 0;
}

FakeBroker::FakeBroker() {
  clock_.start();
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    // Each new connection becomes Last(): partial bytes of the previous one are dropped, and the
    // busy bookkeeping restarts as answered, so the first frame of a new link never counts as in a
    // busy window.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      sockets_.push_back(s);
      pending_.clear();
      last_answered_ = true;  // a slot of its own
      connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
    }
  });
}

void FakeBroker::Read(QTcpSocket* socket) {
  const QByteArray bytes = socket->readAll();
  all_ += bytes;
  // all_ keeps bytes of every connection; framing, echo and received_ follow only the newest one.
  if (socket != Last()) return;
  received_ += bytes;
  if (echo_bytes_) {
    socket->write(bytes);
    socket->flush();
    return;
  }
  pending_ += bytes;
  // Whole frames, as the broker takes them.
  while (pending_.size() >= static_cast<int>(protocol::kFrameOverhead)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.constData());
    const int size = protocol::FramePayloadLength(p) + static_cast<int>(protocol::kFrameOverhead);
    if (pending_.size() < size) break;
    frames_.push_back(pending_.left(size));
    const qint64 now = clock_.elapsed();
    // Mirrors kBusyWindowMs: a frame counts when the one before was not answered yet and came less
    // than 5000 ms earlier.
    if (!last_answered_ && now - last_frame_at_ < 5000) ++in_busy_window_;
    last_frame_at_ = now;
    last_answered_ = false;
    // frames_seen() already includes this frame, so with skip 1 the first frame (count 1) gets no
    // echo and the second (count 2) does.
    if (echo_ && frames_seen() > echo_skip_) {
      // The frame is copied into the lambda before pending_.remove shifts the buffer, so a delayed
      // answer still sends the right bytes.
      const auto answer = [this, socket, frame = pending_.left(size)] {
        socket->write(frame);
        socket->flush();
        // An answer on a connection that is no longer the newest leaves the newest one's busy
        // state alone.
        if (socket == Last()) last_answered_ = true;
      };
      if (answer_after_ms_ > 0)
        QTimer::singleShot(answer_after_ms_, socket, answer);
      else
        answer();
    }
    pending_.remove(0, size);
  }
}

std::vector<int> FakeBroker::payload_sizes() const {
  std::vector<int> sizes;
  for (const QByteArray& frame : frames_) sizes.push_back(frame.size() - static_cast<int>(protocol::kFrameOverhead));
  return sizes;
}

bool FakeBroker::WaitConnections(int n, int timeout_ms) {
  return QTest::qWaitFor([&] { return Connections() >= n; }, timeout_ms);
}

QByteArray FakeBroker::Receive(int n, int timeout_ms) {
  (void)QTest::qWaitFor([&] { return received_.size() >= n; }, timeout_ms);
  const QByteArray got = received_.left(n);
  received_.remove(0, got.size());
  return got;
}

QByteArray FakeBroker::ReceiveFor(int ms) {
  QTest::qWait(ms);
  const QByteArray got = received_;
  received_.clear();
  return got;
}

void CoreTest::SetUp() {
  // Set before the Redirector is built, so the core sees the temporary COM folder from its
  // construction on.
  qputenv("TARV_COM_DIR", com_dir_.path().toLocal8Bit());
  core_ = std::make_unique<Redirector>(dialogs_, home_.path());
  QObject::connect(core_.get(), &Redirector::Log, [this](const QString& line) { log_.append(line); });
}

void CoreTest::TearDown() {
  // The core is destroyed while TARV_COM_DIR still points at the temporary folder, so its teardown
  // of the ports works in the same place.
  core_.reset();
  qunsetenv("TARV_COM_DIR");
}

int CoreTest::AddBrokerPort(int com, std::uint32_t id, std::uint8_t tarv_port, std::uint8_t baud) {
  PortParams p;
  p.Name = QString("COM%1").arg(com);
  p.hardware_id = id;
  p.TARVPort = tarv_port;
  p.BaudRate = baud;
  if (!core_->CreateVirtualPort(p)) return -1;
  // The index is found by name, so the caller doesn't depend on where the new port lands in the
  // list; -1 if creation failed.
  return IndexOfName(p.Name);
}

int CoreTest::AddSocketPort(int com, const QString& ip, int port, std::uint32_t id) {
  PortParams p;
  p.Name = QString("COM%1").arg(com);
  p.hardware_id = id;
  p.IsBroker = false;
  p.IP = ip;
  p.Port = static_cast<std::uint16_t>(port);
  if (!core_->CreateVirtualPort(p)) return -1;
  return IndexOfName(p.Name);
}

QString CoreTest::LinkOf(int com) const { return QString::fromStdString(platform::ComLinkPath(com)); }

int CoreTest::IndexOfName(const QString& name) const {
  for (int i = 0; i < core_->Count(); ++i)
    if (core_->Items()[i].Name == name) return i;
  return -1;
}

QStringList CoreTest::TakeLog() {
  QStringList lines = log_;
  log_.clear();
  return lines;
}

bool CoreTest::WaitLog(const QString& part, int timeout_ms) {
  return QTest::qWaitFor(
      [&] {
        // Scans every line since the last TakeLog, not only lines that arrive during the wait.
        for (const QString& line : log_)
          if (line.contains(part)) return true;
        return false;
      },
      timeout_ms);
}

int ClosedPort() {
  // Listening on port 0 takes a free port from the system; closing right away leaves a port number
  // where nothing listens.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  const int port = s.serverPort();
  s.close();
  return port;
}

// Spaces are stripped first, because QByteArray::fromHex expects the bare digits.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

}  // namespace tarv::telvo::testing
