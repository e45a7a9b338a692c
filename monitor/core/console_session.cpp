/*
 * Drives the device console. A command is encoded to Windows-1251, wrapped in a class A transit
 * frame for the console port of the target device and sent through BrokerLink; if the link is down
 * it is opened first and polled until it connects or the wait runs out. After each write a short
 * pause keeps the console busy, and an answer that arrives in it is held until the pause ends.
 * Packages send the history line by line until a blank line or the end. In group mode each package
 * moves down the device table, and an answer time-out repeats the package up to the allowed count
 * before the device is recorded as failed.
 */
#include "monitor/core/console_session.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "monitor/core/broker_link.h"
#include "monitor/core/console_lines.h"
#include "platform/qt/core/cp1251_text.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using namespace tarv::protocol;

constexpr std::uint8_t kConsoleBaudIndex = 2;  // 9600

// The answer's text as log lines: its line ends break the line, a last one ends it.
QString AnswerText(const std::uint8_t* payload, std::size_t length) {
  QString text = qtui::FromCp1251(std::string_view(reinterpret_cast<const char*>(payload), length));
  text.replace("\r\n", "\n").replace('\r', '\n');
  // Only one trailing break is cut: "OK\r\n" shows as one line, while "OK\r\n\r\n" keeps an empty
  // last line.
  if (text.endsWith('\n')) text.chop(1);
  return text;
}

}  // namespace

ConsoleSession::ConsoleSession(BrokerLink& link, ConsoleDeviceList& devices, QString history_path, QObject* parent)
    : QObject(parent), link_(link), devices_(devices), history_path_(std::move(history_path)) {
  // open_poll_ is left repeating, so it fires every open_poll_ms until the connection is up or the
  // wait is given up.
  for (QTimer* t : {&wait_answer_, &auto_package_, &send_pause_}) t->setSingleShot(true);
  SetTimings(timings_);
  connect(&wait_answer_, &QTimer::timeout, this, &ConsoleSession::WaitAnswerTimerTimer);
  connect(&auto_package_, &QTimer::timeout, this, &ConsoleSession::AutoPackageTimerTimer);
  connect(&open_poll_, &QTimer::timeout, this, &ConsoleSession::OpenPoll);
  connect(&send_pause_, &QTimer::timeout, this, &ConsoleSession::SendEnded);
}

void ConsoleSession::SetTimings(const ConsoleTimings& timings) {
  timings_ = timings;
  wait_answer_.setInterval(timings.wait_answer_ms);
  auto_package_.setInterval(timings.auto_package_ms);
  open_poll_.setInterval(timings.open_poll_ms);
  send_pause_.setInterval(timings.send_pause_ms);
}

void ConsoleSession::SetTarget(std::uint32_t device_id) {
  target_ = device_id;
  caption_ = QStringLiteral("Консоль управления TARV ") + QString::number(device_id);
  emit CaptionChanged(caption_);
}

void ConsoleSession::SetMode(ConsoleMode mode) {
  mode_ = mode;
  emit ModeChanged(mode);
}

void ConsoleSession::SetRepeatsAllowed(int repeats) {
  repeats_allowed_ = repeats;
  repeats_done_ = 0;
  emit CountersChanged();
}

void ConsoleSession::SetBusy(bool busy) {
  busy_ = busy;
  emit BusyChanged(busy);
}

void ConsoleSession::ClickSend() {
  if (mode_ == ConsoleMode::Command)
    SendSingleCmd();
  else
    SendListOfCmdClick();
}

void ConsoleSession::EnterPressed() {
  if (!busy_) SendSingleCmd();
}

void ConsoleSession::SendSingleCmd() {
  if (busy_) return;
  SetBusy(true);
  if (link_.IsActive()) {
    WriteCommand();
    return;
  }
  // Busy stays set while the link reopens at its last address, so other sends are refused until
  // OpenPoll writes the command or gives up.
  Own("Открываю соединение... Ждите...");
  link_.Open(link_.Address());
  phase_ = Phase::Opening;
  opening_.start();
  open_poll_.start();
}

void ConsoleSession::OpenPoll() {
  if (link_.IsActive()) {
    open_poll_.stop();
    phase_ = Phase::Idle;
    WriteCommand();
  } else if (opening_.elapsed() > timings_.open_timeout_ms) {
    open_poll_.stop();
    phase_ = Phase::Idle;
    Own("Не удалось открыть соединение");
    SetBusy(false);
    link_.Close();
  }
}

void ConsoleSession::WriteCommand() {
  const QString text = command_.trimmed();
  // An empty or all-blank command sends nothing and frees the console at once.
  if (text.isEmpty()) {
    SetBusy(false);
    return;
  }
  const std::string bytes = qtui::ToCp1251(text);
  if (bytes.size() > kMaxClientPayload) {
    // The broker takes at most this much in one frame; a command is never cut.
    Own(QStringLiteral("Команда длиннее %1 байт не отправлена: %2 байт").arg(kMaxClientPayload).arg(bytes.size()));
    SetBusy(false);
    return;
  }
  // The fourth field holds the sequence number in its high four bits and the console port in its
  // low four; with sequence 3 the byte is 0x30 combined with the port.
  const Bytes frame =
      BuildTransitFrame({0x01, FrameClass::A, target_,
                         static_cast<std::uint8_t>(sequence_ << 4 | static_cast<std::uint8_t>(TARVPort::CONSOLE)),
                         kConsoleBaudIndex, Bytes(bytes.begin(), bytes.end())});
  // The sequence wraps from 15 to 0, so it always fits in four bits.
  sequence_ = (sequence_ + 1) % 16;
  Own("<< " + text);
  // Only single commands are added to the history, each text once; package modes send lines that
  // are already in it.
  if (mode_ == ConsoleMode::Command && !history_.contains(text)) {
    history_.append(text);
    emit HistoryChanged();
  }
  // A failed or short write frees the console at once, and no send pause is started.
  if (!link_.Send(frame)) {
    Own("Ошибка: исключение");
    SetBusy(false);
    return;
  }
  // During the pause busy stays set, and AnswerLine only marks an answer that arrives rather than
  // trying to send the next line, which the busy check would refuse.
  phase_ = Phase::Pausing;
  answer_kept_ = false;
  send_pause_.start();
}

void ConsoleSession::SendEnded() {
  phase_ = Phase::Idle;
  SetBusy(false);
  // An answer held during the pause is acted on now that busy is cleared, so SendNextPackageCmd
  // can go on with the package.
  if (answer_kept_) {
    answer_kept_ = false;
    AnswerLine();
  }
}

void ConsoleSession::FrameArrived(const Bytes& frame) {
  const std::optional<TransitFrame> answer = ParseTransitFrame(frame.data(), frame.size());
  // Frames that fail to parse or come from a device other than the target are dropped.
  if (!answer || answer->device_id != target_) return;
  emit LineAdded(">> " + AnswerText(answer->payload.data(), answer->payload.size()));
  AnswerLine();
}

void ConsoleSession::LogEditedByUser() { AnswerLine(); }

void ConsoleSession::AnswerLine() {
  // In command mode an answer is only shown; in the package modes it moves the package to its next
  // line.
  if (mode_ == ConsoleMode::Command) return;
  if (phase_ == Phase::Pausing) {
    answer_kept_ = true;  // moves the package on once the send has ended
    return;
  }
  SendNextPackageCmd();
}

void ConsoleSession::SendListOfCmdClick() {
  package_index_ = -1;
  const int first = caption_.indexOf(' ');
  // The text after the caption's second space is used: for "Консоль управления TARV 42" that is "
  // TARV 42"; with fewer than two spaces, nothing is added.
  const int second = first < 0 ? -1 : caption_.indexOf(' ', first + 1);
  Own(QStringLiteral("Посылка пакета команд на ") + (second < 0 ? QString() : caption_.mid(second)));
  SendNextPackageCmd();
}

void ConsoleSession::SendNextPackageCmd() {
  if (busy_) return;
  ++package_index_;
  // The package ends at the end of the history or after kMaxPackageLines lines, whichever comes
  // first.
  if (package_index_ >= history_.size() || package_index_ >= kMaxPackageLines) {
    PackageDone();
    return;
  }
  command_ = history_[package_index_];
  emit CommandTextChanged(command_);
  // A line of blanks ends the package as an empty one does.
  if (command_.trimmed().isEmpty()) {
    PackageDone();
    return;
  }
  // The answer timer restarts for each line, so wait_answer_ms limits each command and not the
  // whole package.
  wait_answer_.start();  // from each command of the package
  SendSingleCmd();
}

void ConsoleSession::PackageDone() {
  wait_answer_.stop();
  Own(QStringLiteral("Пакет выполнен"));
  // Only group mode counts packages and steps on to the next device.
  if (mode_ != ConsoleMode::GroupPackage) return;
  ++good_packages_;
  emit CountersChanged();
  if (OnLastRow()) {
    Own(QStringLiteral("Задание завершено"));
    return;
  }
  // Stepping down resets the repeats and retargets the console; auto_package_ then calls ClickSend
  // after auto_package_ms to send the package to the new device.
  DownBtnClick();
  Own(QStringLiteral("Следующий прибор..."));
  auto_package_.start();
}

void ConsoleSession::WaitAnswerTimerTimer() {
  wait_answer_.stop();
  Own(QStringLiteral("Время ожидания истекло..."));
  if (mode_ != ConsoleMode::GroupPackage) return;
  // While repeats remain, the whole package is sent again to the same device; with 3 allowed, the
  // fourth time-out counts the device as failed.
  if (repeats_done_ < repeats_allowed_) {
    ++repeats_done_;
    emit CountersChanged();
    ClickSend();
    return;
  }
  const QString id = QString::number(SelectedDeviceId());
  ++error_packages_;
  Own(QStringLiteral("Прибор ID:") + id + QStringLiteral(" не получил пакет!"));
  error_list_.append(QStringLiteral("Дата:") + now_().toString("dd.MM.yyyy hh:mm:ss") + QStringLiteral(" Прибор ID:") + id);
  emit CountersChanged();
  if (OnLastRow()) {
    Own(QStringLiteral("Задание завершено"));
    return;
  }
  Own(QStringLiteral("Следующий прибор..."));
  DownBtnClick();
  auto_package_.start();
}

void ConsoleSession::AutoPackageTimerTimer() {
  auto_package_.stop();
  ClickSend();
}

void ConsoleSession::HistoryLineClicked(int line) {
  if (line < 0 || line >= history_.size() || line >= kMaxPackageLines) return;
  command_ = history_[line];
  emit CommandTextChanged(command_);
}

// With no rows, RowCount()-1 is -1, so a selection of -1 counts as the last row.
bool ConsoleSession::OnLastRow() const { return devices_.SelectedRow() == devices_.RowCount() - 1; }

std::uint32_t ConsoleSession::SelectedDeviceId() const {
  const int row = devices_.SelectedRow();
  // When no valid row is selected, the current target is used instead.
  return row >= 0 && row < devices_.RowCount() ? devices_.DeviceIdAt(row) : target_;
}

void ConsoleSession::UpBtnClick() {
  if (devices_.SelectedRow() > 0) devices_.SelectRow(devices_.SelectedRow() - 1);
  UpdateNavButtons();
  SelectConsoleDevice();
}

void ConsoleSession::DownBtnClick() {
  if (!OnLastRow()) devices_.SelectRow(devices_.SelectedRow() + 1);
  UpdateNavButtons();
  // Each new device starts with all its repeats unused.
  repeats_done_ = 0;
  emit CountersChanged();
  SelectConsoleDevice();
}

// Up is enabled whenever the selection is not row 0, which includes no selection (-1).
void ConsoleSession::UpdateNavButtons() { emit NavChanged(devices_.SelectedRow() != 0, !OnLastRow()); }

void ConsoleSession::SelectConsoleDevice() {
  const int row = devices_.SelectedRow();
  if (devices_.RowCount() > 0 && row >= 0 && row < devices_.RowCount()) SetTarget(devices_.DeviceIdAt(row));
}

int ConsoleSession::Show() {
  int error = LoadLinesFile(history_path_, history_);
  // A missing history file is not an error; the history stays as it was.
  if (error == ENOENT) error = 0;
  emit HistoryChanged();
  UpdateNavButtons();
  good_packages_ = error_packages_ = repeats_done_ = 0;
  error_list_.clear();
  emit CountersChanged();
  return error;
}

int ConsoleSession::Close() {
  wait_answer_.stop();
  // A next device's package must not start once the window is closed.
  auto_package_.stop();
  const int error = SaveLinesFile(history_path_, history_);
  // Leaves the console in command mode, which also emits ModeChanged.
  SetMode(ConsoleMode::Command);
  return error;
}

}  // namespace tarv::quelm
