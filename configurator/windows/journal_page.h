// Page 6, "Журнал событий TARV5": the journal text, its tool bar, the read with its stop and the clear.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include "configurator/core/journal_clear.h"
#include "configurator/core/journal_reader.h"

namespace tarv::balvik {

class JournalPage : public QWidget, public JournalView {
  Q_OBJECT

 public:
  enum class ReadState { Idle, Reading, StopRequested };

  JournalPage(ToolHost& host, QWidget* parent = nullptr);

  void ReadJournalBtnClick();
  // The button: refused while another session runs.
  void ClearEventJournalBtnClick();
  // From a write session, which holds the session itself: asks, then clears.
  void ClearEventJournal();

  ReadState State() const { return state_; }
  bool JournalClearConfirmed() const { return clear_confirmed_; }
  void SetJournalClearConfirmed(bool confirmed) { clear_confirmed_ = confirmed; }
  // The clear's wait after "FORMAT 0"; tests shorten it.
  void SetClearWaitMs(int ms) { clear_wait_ms_ = ms; }

  QWidget* tbJournal() const { return tool_bar_; }
  QPlainTextEdit* Memo1() const { return memo_; }
  QSpinBox* RecCountEdt() const { return rec_count_; }
  QSpinBox* NewRecEdt() const { return new_rec_; }
  QToolButton* JournalFromBeginChk() const { return from_begin_; }
  QToolButton* ReadJournalBtn() const { return read_; }
  QToolButton* ClearEventJournalBtn() const { return clear_; }
  QLineEdit* JournalPasswordEdt() const { return password_; }
  QCheckBox* cbVisiblePassChars2() const { return show_password_; }

  // JournalView
  void ClearLines() override { memo_->clear(); }
  void AddLine(const QString& line) override { memo_->appendPlainText(line); }
  QStringList Lines() override;
  void SetRecCount(int count) override { rec_count_->setValue(count); }
  int NewRec() override { return new_rec_->value(); }
  void SetNewRec(int index) override { new_rec_->setValue(index); }

 private:
  void UpdateButtons();

  ToolHost& host_;
  ReadState state_ = ReadState::Idle;
  bool clear_confirmed_ = false;
  int clear_wait_ms_ = kJournalClearWaitMs;
  QWidget* tool_bar_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  QSpinBox* rec_count_ = nullptr;
  QSpinBox* new_rec_ = nullptr;
  QToolButton* from_begin_ = nullptr;
  QToolButton* read_ = nullptr;
  QToolButton* clear_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* show_password_ = nullptr;
};

}  // namespace tarv::balvik
