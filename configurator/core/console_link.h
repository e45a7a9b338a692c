// The link to a TARV-5's text console on a serial port: one command out, the reply until the
// line falls silent, with a time-out and attempts.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "configurator/core/serial_settings.h"

namespace tarv::balvik {

class ConsoleLink : public QObject {
  Q_OBJECT

 public:
  // Polling cycles without a new byte that end a reply.
  static constexpr int kSilenceCycles = 50;
  // The silence must also last this long, so that a USB adapter's latency or the gaps of a reply
  // that comes through the redirector do not end it.
  static constexpr int kMinSilenceMs = 120;

  explicit ConsoleLink(QObject* parent = nullptr);

  // (Re)opens the port with s; true when it is open afterwards.
  bool OpenComPort(const SerialSettings& s);
  void ClosePort();
  bool IsOpen() const { return port_.isOpen(); }
  // The program is closing: the port closes at once, a running wait ends, and every later exchange,
  // open or pause is refused.
  void Stop();
  bool Stopped() const { return stopped_; }
  // An exchange runs; no other may start.
  bool Busy() const { return busy_; }
  QString PortName() const { return port_name_; }

  // The open port follows a new rate (BaudRateMap index) or parity (none, even, odd) at once.
  bool FollowBaudIndex(int index);
  bool FollowParityIndex(int index);

  void SetTimeoutMs(int ms) { timeout_ms_ = qBound(kMinTimeoutMs, ms, kMaxTimeoutMs); }
  void SetAttempts(int n) { attempts_ = qBound(kMinAttempts, n, kMaxAttempts); }

  // Writes one command and resets the reply; false when the write failed. Does not wait.
  bool SendCommand(const QByteArray& t);
  // Waits until the reply has ended in silence or the time-out passed.
  void WaitReply();
  // SendCommand and WaitReply until a reply is complete or the attempts are used up; returns
  // ReplyComplete. Refused (false, reply untouched) while another exchange runs.
  bool ExecCommand(const QByteArray& t);
  // One SendCommand, a pause of pause_ms that keeps the event loop running, then WaitReply: one
  // attempt under the same one-exchange rule; returns ReplyComplete.
  bool SendOnceAndWait(const QByteArray& t, int pause_ms);
  // A command typed by hand: sent with CR LF, not shown back in the command line.
  bool ManualCommand(const QByteArray& text);

  // Holds the clocks of a running wait while the program asks the user something over it (the exit
  // question in its own event loop): the bytes that arrive meanwhile are taken as ever, and once the
  // answer is in, the wait goes on as if nothing had been asked. Holds nest.
  class AskingHold {
   public:
    explicit AskingHold(ConsoleLink& link);
    ~AskingHold();
    AskingHold(const AskingHold&) = delete;
    AskingHold& operator=(const AskingHold&) = delete;

   private:
    ConsoleLink& link_;
  };

  const QByteArray& ReplyText() const { return reply_text_; }
  bool ReplyComplete() const { return reply_complete_; }
  const QByteArray& LastCommand() const { return last_command_; }

 signals:
  // One line of the exchange log: "[<<] hh:mm:ss.zzz command", "[>>] hh:mm:ss.zzz reply".
  void LogLine(const QString& line);
  // A status bar panel (0..2) shows text.
  void StatusText(int panel, const QString& text);
  void PortStateChanged();
  void BusyChanged(bool busy);
  // An exchange of a program command starts; the terminal's command line shows it.
  void CommandStarted(const QString& text);

 private:
  bool Exchange(const QByteArray& t);
  void ReceiveBytes();
  void InputLogTick();
  void LogReply();
  void OnPortError(QSerialPort::SerialPortError error);
  void CheckPortThere();
  void PortLost();
  void ReportRefused(const QString& setting);
  void SetBusy(bool busy);

  QSerialPort port_;
  QString port_name_ = "COM1";
  QTimer input_log_timer_;
  QTimer port_check_timer_;
  QElapsedTimer since_arrival_;
  QElapsedTimer asking_since_;
  int asking_ = 0;         // holds in force
  qint64 asked_ms_ = 0;    // the time spent under holds that have ended
  QByteArray reply_text_;
  QByteArray last_command_;
  bool reply_complete_ = false;
  bool reply_logged_ = true;
  int silence_count_ = 0;
  int log_delay_ = 0;
  int timeout_ms_ = kDefaultTimeoutMs;
  int attempts_ = kDefaultAttempts;
  bool busy_ = false;
  bool stopped_ = false;
};

}  // namespace tarv::balvik
