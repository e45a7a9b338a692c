// The device console's logic (TForm3 without its controls): single commands and command packages
// sent as class "A" frames to the console port of one device through the broker link, the answers,
// the answer time-out, the repeats and the walk through the device table.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "protocol/bytes.h"

namespace tarv::quelm {

class BrokerLink;

// The device table as the console walks through it.
class ConsoleDeviceList {
 public:
  virtual ~ConsoleDeviceList() = default;
  virtual int RowCount() const = 0;
  virtual int SelectedRow() const = 0;  // -1 for none
  virtual void SelectRow(int row) = 0;
  virtual std::uint32_t DeviceIdAt(int row) const = 0;
};

// The console's waits; tests shorten them.
struct ConsoleTimings {
  int wait_answer_ms = 20000;   // WaitAnswerTimer
  int auto_package_ms = 1000;   // AutoPackageTimer
  int open_timeout_ms = 10000;  // the wait for the connection
  int open_poll_ms = 10;
  int send_pause_ms = 100;      // the pause after a command is written
};

enum class ConsoleMode { Command = 0, Package = 1, GroupPackage = 2 };

class ConsoleSession : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxPackageLines = 256;
  static constexpr int kMaxRepeats = 10;

  ConsoleSession(BrokerLink& link, ConsoleDeviceList& devices, QString history_path, QObject* parent = nullptr);

  void SetTimings(const ConsoleTimings& timings);
  // The clock of the error list's dates.
  void SetClock(std::function<QDateTime()> now) { now_ = std::move(now); }

  // Sets TargetDeviceId and the caption "Консоль управления TARV <id>".
  void SetTarget(std::uint32_t device_id);
  std::uint32_t TargetDeviceId() const { return target_; }
  const QString& Caption() const { return caption_; }
  const QString& HistoryPath() const { return history_path_; }

  void SetMode(ConsoleMode mode);  // rgModeClick
  ConsoleMode Mode() const { return mode_; }
  // SendStrEdit and CmdList as the user edits them.
  void SetCommandText(const QString& text) { command_ = text; }
  const QString& CommandText() const { return command_; }
  void SetHistory(const QStringList& lines) { history_ = lines; }
  const QStringList& History() const { return history_; }
  // RptCounterEdt; resets CurRptCounterEdt.
  void SetRepeatsAllowed(int repeats);
  int RepeatsAllowed() const { return repeats_allowed_; }
  // CurRptCounterEdt as the user edits it.
  void SetRepeatsDone(int repeats) { repeats_done_ = repeats; }
  int RepeatsDone() const { return repeats_done_; }
  int GoodPackages() const { return good_packages_; }
  int ErrorPackages() const { return error_packages_; }
  const QStringList& ErrorList() const { return error_list_; }
  // SendListOfCmd and rgMode are disabled while a command is being sent.
  bool Busy() const { return busy_; }
  int PackageIndex() const { return package_index_; }
  std::uint8_t Sequence() const { return sequence_; }
  QTimer& WaitAnswerTimer() { return wait_answer_; }
  QTimer& AutoPackageTimer() { return auto_package_; }

  // The OnClick of SendListOfCmd: SendSingleCmd in mode 0, else SendListOfCmdClick.
  void ClickSend();
  void SendSingleCmd();
  void SendListOfCmdClick();
  void SendNextPackageCmd();
  // CmdListClick: the history line with the caret into the command.
  void HistoryLineClicked(int line);
  // Enter in SendStrEdit.
  void EnterPressed();
  void UpBtnClick();
  void DownBtnClick();
  // Memo1Change by the user's typing: it counts as an answer.
  void LogEditedByUser();
  // A class "A" frame from the broker link; shown when it is for the target device.
  void FrameArrived(const protocol::Bytes& frame);

  // FormShow: the history from its file; counters and the error list cleared. 0 or the errno.
  int Show();
  // FormClose: timers stopped, the history written, mode 0. 0 or the errno.
  int Close();

 signals:
  // A line for Memo1: the console's own lines and the answers (">> ...").
  void LineAdded(const QString& line);
  // The command edit got a history line.
  void CommandTextChanged(const QString& text);
  void HistoryChanged();
  void BusyChanged(bool busy);
  void ModeChanged(tarv::quelm::ConsoleMode mode);
  void CountersChanged();
  void CaptionChanged(const QString& caption);
  void NavChanged(bool up_enabled, bool down_enabled);

 private:
  enum class Phase { Idle, Opening, Pausing };

  void Own(const QString& line) { emit LineAdded(line); }
  void SetBusy(bool busy);
  void WriteCommand();
  void OpenPoll();
  void SendEnded();
  void AnswerLine();
  void PackageDone();
  void WaitAnswerTimerTimer();
  void AutoPackageTimerTimer();
  void UpdateNavButtons();
  void SelectConsoleDevice();
  bool OnLastRow() const;
  std::uint32_t SelectedDeviceId() const;

  BrokerLink& link_;
  ConsoleDeviceList& devices_;
  QString history_path_;
  ConsoleTimings timings_;
  std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTime(); };

  std::uint32_t target_ = 0;
  QString caption_;
  ConsoleMode mode_ = ConsoleMode::Command;
  QString command_;
  QStringList history_;
  int package_index_ = -1;
  std::uint8_t sequence_ = 0;  // 0 to 15, one for the program
  int repeats_allowed_ = 3;
  int repeats_done_ = 0;
  int good_packages_ = 0;
  int error_packages_ = 0;
  QStringList error_list_;
  bool busy_ = false;
  Phase phase_ = Phase::Idle;
  bool answer_kept_ = false;  // an answer arrived in the pause after the write

  QTimer wait_answer_;
  QTimer auto_package_;
  QTimer open_poll_;
  QTimer send_pause_;
  QElapsedTimer opening_;
};

}  // namespace tarv::quelm
