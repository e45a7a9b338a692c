// What the tests of the redirector's core share: its own and its COM folder in temporary places,
// scripted dialogs, the work log, a program on a virtual port and a broker stand-in.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

#include "platform/qt/testing/qt_print.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "redirector/core/redirector.h"

namespace tarv::telvo::testing {

// A program that holds a virtual port open through its link, as a serial device.
class AppPort {
 public:
  explicit AppPort(const QString& path);
  ~AppPort();
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes all bytes, running the event loop while the pty is full.
  bool Write(const QByteArray& bytes);
  // Reads until n bytes came or the time is up, running the event loop.
  QByteArray Read(int n, int timeout_ms = 3000);
  // Whatever comes within the time.
  QByteArray ReadFor(int ms);
  bool SetBaud(unsigned speed_constant);
  void Close();

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 that plays the broker's client port.
class FakeBroker : public QObject {
 public:
  FakeBroker();
  int port() const { return server_.serverPort(); }
  // The connections so far, newest last.
  QTcpSocket* Last() const { return sockets_.empty() ? nullptr : sockets_.back(); }
  int Connections() const { return static_cast<int>(sockets_.size()); }
  bool WaitConnections(int n, int timeout_ms = 3000);
  // Bytes received on the newest connection until n have come (or the time is up).
  QByteArray Receive(int n, int timeout_ms = 3000);
  QByteArray ReceiveFor(int ms);
  // Every byte received so far, of every connection.
  const QByteArray& AllReceived() const { return all_; }
  // Answers every whole frame after the first skip ones with the same frame (as a device's echo
  // through the broker).
  void EchoFrames(bool on, int skip = 0) {
    echo_ = on;
    echo_skip_ = skip;
  }
  // The echo of each frame comes this long after the frame, as from a device on a slow link.
  void AnswerAfter(int ms) { answer_after_ms_ = ms; }
  // Answers every byte on the newest connection with itself, as an adapter with a loopback plug.
  void EchoBytes(bool on) { echo_bytes_ = on; }
  int frames_seen() const { return static_cast<int>(frames_.size()); }
  const std::vector<QByteArray>& frames() const { return frames_; }
  std::vector<int> payload_sizes() const;
  // Frames of a connection that came while the device, as the broker counts it, was still busy with the
  // frame before: not answered, and within the broker's busy window of 5000 ms. The broker drops them.
  int frames_in_busy_window() const { return in_busy_window_; }

 private:
  void Read(QTcpSocket* socket);
  QTcpServer server_;
  std::vector<QTcpSocket*> sockets_;
  QByteArray received_;
  QByteArray all_;
  QByteArray pending_;
  bool echo_ = false;
  bool echo_bytes_ = false;
  int echo_skip_ = 0;
  int answer_after_ms_ = 0;
  std::vector<QByteArray> frames_;
  QElapsedTimer clock_;
  qint64 last_frame_at_ = 0;
  bool last_answered_ = true;
  int in_busy_window_ = 0;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a broker-kind port (or a socket-kind one to ip:port) and returns its index.
  int AddBrokerPort(int com, std::uint32_t id, std::uint8_t tarv_port = 3, std::uint8_t baud = 2);
  int AddSocketPort(int com, const QString& ip, int port, std::uint32_t id = 1);
  QString LinkOf(int com) const;
  int IndexOfName(const QString& name) const;
  // The log lines since the last call.
  QStringList TakeLog();
  bool WaitLog(const QString& part, int timeout_ms = 3000);

  QTemporaryDir home_;
  QTemporaryDir com_dir_;
  qtui::ScriptedDialogs dialogs_;
  std::unique_ptr<Redirector> core_;
  QStringList log_;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// "01 41 .." as bytes.
QByteArray Hex(const char* text);

}  // namespace tarv::telvo::testing
