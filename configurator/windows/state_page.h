// Page 7, "Просмтор текущего состояния TARV": the three register lists, the two state memos that swap on
// each refresh, the periodic refresh, Ctrl+V of copied registers, and the state file check.
#pragma once

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "configurator/components/my_check_list.h"
#include "configurator/core/tool_host.h"
#include "configurator/formats/registers.h"

namespace tarv::balvik {

class StatePage : public QWidget {
  Q_OBJECT

 public:
  StatePage(ToolHost& host, QWidget* parent = nullptr);

  void RefreshStateBtnClick();
  void ReadStateFromFileBtnClick();
  // "Назад": the periodic refresh stops.
  void StopCycle();
  // Sets the lists and captions of the registers that values name.
  void ApplyRegisters(const RegisterValues& values);

  QGroupBox* gbREGISTERS() const { return registers_; }
  TMyCheckList* RegisterList(Register r) const { return lists_[static_cast<int>(r)]; }
  QGroupBox* RegisterGroup(Register r) const { return groups_[static_cast<int>(r)]; }
  QPlainTextEdit* StateMemo() const { return memo_; }
  QPlainTextEdit* StateMemo2() const { return memo2_; }
  QSpinBox* RefreshPeriodEdt() const { return period_; }
  QToolButton* CycleRefreshBtn() const { return cycle_; }
  QToolButton* RefreshStateBtn() const { return refresh_; }
  QToolButton* ReadStateFromFileBtn() const { return from_file_; }
  QTimer* RefreshTmr() const { return timer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ToolHost& host_;
  QGroupBox* registers_ = nullptr;
  QGroupBox* groups_[3] = {};
  TMyCheckList* lists_[3] = {};
  QPlainTextEdit* memo_ = nullptr;
  QPlainTextEdit* memo2_ = nullptr;
  QSpinBox* period_ = nullptr;
  QToolButton* cycle_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QToolButton* from_file_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace tarv::balvik
