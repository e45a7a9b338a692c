/*
 * Runs the device console over a serial port. OpenComPort configures and opens the port. Exchange
 * sends a command, and WaitReply gathers the bytes that readyRead delivers until a stretch of
 * silence marks the reply complete, retrying up to attempts_ times. Commands and replies go to
 * LogLine, and a lost port is caught both through the error signal and by polling. busy_ refuses
 * overlapping exchanges while events are pumped, and once Stop sets stopped_, every later exchange
 * or open is refused.
 */
#include "configurator/core/console_link.h"

#include <poll.h>
#include <termios.h>

#include <QCoreApplication>
#include <QThread>
#include <QTime>

#include "configurator/core/session_timing.h"
#include "configurator/core/shown_command.h"
#include "platform/com_port.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {
namespace {

// A reply is logged after four ticks pass with no new bytes. The timer keeps its phase when bytes
// arrive, so logging happens between 2000 and 2500 ms after the last arrival.
constexpr int kInputLogIntervalMs = 500;
constexpr int kInputLogDelayTicks = 4;
constexpr int kRetryPauseMs = 10;
constexpr int kPortCheckMs = 250;

// A wall-clock stamp with milliseconds for the log lines.
QString Now() { return QTime::currentTime().toString("hh:mm:ss.zzz"); }

// Events are pumped before sleeping, so readyRead and timers run while a caller waits in a loop.
void PumpAndSleep(int ms) {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QThread::msleep(ms);
}

}  // namespace

ConsoleLink::ConsoleLink(QObject* parent) : QObject(parent) {
  input_log_timer_.setInterval(kInputLogIntervalMs);
  connect(&input_log_timer_, &QTimer::timeout, this, &ConsoleLink::InputLogTick);
  connect(&port_, &QSerialPort::readyRead, this, &ConsoleLink::ReceiveBytes);
  connect(&port_, &QSerialPort::errorOccurred, this, &ConsoleLink::OnPortError);
  port_check_timer_.setInterval(kPortCheckMs);
  connect(&port_check_timer_, &QTimer::timeout, this, &ConsoleLink::CheckPortThere);
}

bool ConsoleLink::OpenComPort(const SerialSettings& s) {
  if (stopped_) return false;
  // Empties status slot 1 before anything else is tried.
  emit StatusText(1, {});
  // A port already open is closed first, so reopening applies the new settings.
  if (port_.isOpen()) port_.close();
  port_check_timer_.stop();
  port_name_ = "COM" + QString::number(s.com_number);
  port_.setPortName(QString::fromStdString(platform::ResolveComPort(port_name_.toStdString())));
  // The baud index is clamped into BaudRateMap, so -1 picks the first rate and too large an index
  // the last.
  port_.setBaudRate(BaudRateMap.at(qBound(0, s.baud_index, int(BaudRateMap.size()) - 1)));
  // Parity index 1 is even, 2 is odd, and anything else is none; the frame is always 8 data bits,
  // one stop bit and no flow control.
  port_.setParity(s.parity_index == 1 ? QSerialPort::EvenParity
                  : s.parity_index == 2 ? QSerialPort::OddParity
                                        : QSerialPort::NoParity);
  port_.setDataBits(QSerialPort::Data8);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!port_.open(QIODevice::ReadWrite)) {
    const bool missing = port_.error() == QSerialPort::DeviceNotFoundError;
    emit StatusText(0, (missing ? "Не могу открыть порт " : "Ошибка открытия порта ") + port_name_);
    emit PortStateChanged();
    return false;
  }
  // A pseudo-terminal has no parity bits or modem lines: a refusal is noted, the port stays usable.
  if (!port_.setDataTerminalReady(false)) ReportRefused("DTR");
  if (!port_.setRequestToSend(false)) ReportRefused("RTS");
  port_.clearError();
  // Reads back the terminal flags to see whether the wanted parity took. Odd parity wants
  // PARENB|PARODD, even only PARENB, and none neither. A failed tcgetattr reports nothing.
  termios taken{};
  const tcflag_t parity = s.parity_index == 1 ? PARENB : s.parity_index == 2 ? PARENB | PARODD : 0;
  if (tcgetattr(port_.handle(), &taken) == 0 && (taken.c_cflag & (PARENB | PARODD)) != parity)
    ReportRefused(QStringLiteral("четность ") + kParityNames[s.parity_index]);
  // The hang-up poll runs only while the port is open.
  port_check_timer_.start();
  emit StatusText(0, "Порт " + port_name_ + " открыт");
  emit PortStateChanged();
  return true;
}

// False when the port is closed or refuses the rate; the index is clamped as in OpenComPort.
bool ConsoleLink::FollowBaudIndex(int index) {
  return port_.isOpen() && port_.setBaudRate(BaudRateMap.at(qBound(0, index, int(BaudRateMap.size()) - 1)));
}

bool ConsoleLink::FollowParityIndex(int index) {
  return port_.isOpen() && port_.setParity(index == 1   ? QSerialPort::EvenParity
                                           : index == 2 ? QSerialPort::OddParity
                                                        : QSerialPort::NoParity);
}

void ConsoleLink::ReportRefused(const QString& setting) {
  emit LogLine("[!!] " + Now() + " Порт " + port_name_ + " не принял настройку " + setting);
}

void ConsoleLink::ClosePort() {
  emit StatusText(1, {});
  port_check_timer_.stop();
  port_.close();
  emit StatusText(0, "Порт " + port_name_ + " закрыт");
  emit PortStateChanged();
}

void ConsoleLink::Stop() {
  stopped_ = true;
  if (port_.isOpen()) ClosePort();
}

void ConsoleLink::OnPortError(QSerialPort::SerialPortError error) {
  // An unplugged adapter.
  if (error == QSerialPort::ResourceError) QTimer::singleShot(0, this, &ConsoleLink::PortLost);
}

void ConsoleLink::CheckPortThere() {
  // A pseudo-terminal whose other side closed shows a hang-up and reads no error.
  pollfd p{port_.handle(), POLLIN, 0};
  // A zero timeout makes poll return at once, so the check never blocks the event loop.
  if (port_.isOpen() && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) PortLost();
}

void ConsoleLink::PortLost() {
  // Both the error signal and the poll can report one loss, and a port already closed makes the
  // second call do nothing.
  if (!port_.isOpen()) return;
  port_check_timer_.stop();
  port_.close();
  emit StatusText(0, "Связь с портом " + port_name_ + " потеряна");
  emit PortStateChanged();
}

bool ConsoleLink::SendCommand(const QByteArray& t) {
  // What came before this command (late or unasked text) is logged and not part of the reply.
  if (port_.isOpen()) port_.waitForReadyRead(0);
  if (const QByteArray early = port_.isOpen() ? port_.readAll() : QByteArray(); !early.isEmpty()) {
    reply_text_ += early;
    reply_logged_ = false;
  }
  // The earlier text is logged as the previous reply before the buffer is cleared for this
  // command.
  if (!reply_logged_) LogReply();
  last_command_ = t;
  reply_complete_ = false;
  reply_text_.clear();
  reply_logged_ = true;
  silence_count_ = 0;
  log_delay_ = 0;
  input_log_timer_.stop();
  // The state is reset even when the port is closed, so a refused send leaves reply_complete_
  // false.
  if (!port_.isOpen()) return false;
  // An empty command writes nothing but still counts as sent and is logged.
  if (!t.isEmpty() && (port_.write(t) != t.size() || !port_.flush())) {
    port_.clear(QSerialPort::Output);  // else the rest goes out glued to the next command
    return false;
  }
  emit LogLine("[<<] " + Now() + " " + qtui::FromCp1251(ShownCommand(t)));
  return true;
}

void ConsoleLink::ReceiveBytes() {
  const QByteArray bytes = port_.readAll();
  if (bytes.isEmpty()) return;
  reply_text_ += bytes;
  reply_logged_ = false;
  // Each arrival restarts the silence count and the silence clock, so the reply ends only after
  // the last chunk.
  silence_count_ = kSilenceCycles;
  since_arrival_.start();
  log_delay_ = kInputLogDelayTicks;
  if (!input_log_timer_.isActive()) input_log_timer_.start();
}

ConsoleLink::AskingHold::AskingHold(ConsoleLink& link) : link_(link) {
  // Holds nest: only the outermost one starts the clock, and only its end adds the held time to
  // asked_ms_.
  if (link_.asking_++ == 0) link_.asking_since_.start();
}

ConsoleLink::AskingHold::~AskingHold() {
  if (--link_.asking_ == 0) link_.asked_ms_ += link_.asking_since_.elapsed();
}

void ConsoleLink::WaitReply() {
  QElapsedTimer elapsed;
  elapsed.start();
  // Time under a hold does not count: the wait's loop did not run then, whatever came was taken.
  const qint64 asked_before = asked_ms_;
  // For example, with a 1000 ms timeout and a 300 ms question under a hold, the loop runs until
  // about 1300 ms of real time.
  const auto waited = [&] { return elapsed.elapsed() - (asked_ms_ - asked_before); };
  bool started = false;
  while (waited() < timeout_ms_ && port_.isOpen()) {
    PumpAndSleep(1);
    // The count-down starts only with the first bytes after the send. With no bytes at all, the
    // loop runs to the timeout and leaves reply_complete_ false.
    if (!started) started = silence_count_ > 0;
    if (!started) continue;
    if (silence_count_ > 0) --silence_count_;
    // Completion needs both the count-down at zero and at least kMinSilenceMs since the last byte.
    if (silence_count_ == 0 && since_arrival_.elapsed() >= kMinSilenceMs) {
      reply_complete_ = true;
      break;
    }
  }
  log_delay_ = 0;
  // (The input-log timer may have logged it already while a question was up.)
  if (!reply_text_.isEmpty() && !reply_logged_) LogReply();
  input_log_timer_.stop();
}

bool ConsoleLink::Exchange(const QByteArray& t) {
  // busy_ stops an exchange from starting inside the events that an exchange pumps.
  if (busy_ || stopped_) return false;
  SetBusy(true);
  int attempts = 0;
  // The do-while always makes one attempt. For example, with attempts_ 3 and no reply, it sends
  // three times with 10 ms pauses between. A failed send or a closed port ends the loop early.
  do {
    if (!SendCommand(t)) {
      emit StatusText(1, {});
      break;
    }
    WaitReply();
    ++attempts;
    if (reply_complete_) break;
    PumpAndSleep(kRetryPauseMs);
  } while (attempts < attempts_ && port_.isOpen());
  SetBusy(false);
  return reply_complete_;
}

bool ConsoleLink::ExecCommand(const QByteArray& t) {
  if (busy_ || stopped_) return false;
  // The check is repeated here, so a refused command emits no CommandStarted.
  emit CommandStarted(qtui::FromCp1251(ShownCommand(t)));
  return Exchange(t);
}

// Sends once without retries, and the wait starts only after PumpFor has run for pause_ms.
bool ConsoleLink::SendOnceAndWait(const QByteArray& t, int pause_ms) {
  if (busy_ || stopped_) return false;
  SetBusy(true);
  emit CommandStarted(qtui::FromCp1251(ShownCommand(t)));
  if (SendCommand(t)) {
    PumpFor(*this, pause_ms);
    WaitReply();
  } else {
    emit StatusText(1, {});
  }
  SetBusy(false);
  return reply_complete_;
}

bool ConsoleLink::ManualCommand(const QByteArray& text) {
  if (!port_.isOpen()) return false;
  // CR LF is appended, no CommandStarted is emitted, and the retries of Exchange apply.
  return Exchange(text + "\r\n");
}

// Logs a reply that is still arriving during a long wait, then stops until new bytes restart the
// timer.
void ConsoleLink::InputLogTick() {
  if (log_delay_ > 0) {
    --log_delay_;
    return;
  }
  if (!reply_text_.isEmpty()) LogReply();
  input_log_timer_.stop();
}

void ConsoleLink::LogReply() {
  emit LogLine("[>>] " + Now() + " " + qtui::FromCp1251(reply_text_));
  reply_logged_ = true;
}

// BusyChanged is emitted on every call, even when the state stays the same.
void ConsoleLink::SetBusy(bool busy) {
  busy_ = busy;
  emit BusyChanged(busy);
}

}  // namespace tarv::balvik
