// Balvik's main window: the tool bar, the start page's serial settings and the status bar.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QSpinBox>
#include <QVector>

#include "configurator/console_link.h"
#include "configurator/terminal_window.h"

namespace tarv::balvik {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  ConsoleLink& Link() { return link_; }
  TerminalWindow& Terminal() { return terminal_; }

  // Opens the port with the start page's settings; true when it is open.
  bool OpenComPort();
  // Enables the port-dependent commands by the port state.
  void UpdatePortButtons();
  // A command that starts exchanges: enabled only while the port is open and idle.
  void AddPortCommand(QWidget* command) { port_commands_ << command; }

  QAction* PortOpenBtn() const { return port_open_; }
  QAction* PortCloseBtn() const { return port_close_; }
  QAction* TerminalViewBtn() const { return terminal_view_; }
  QSpinBox* NumCom() const { return num_com_; }
  QComboBox* BoudrCOM() const { return baud_; }
  QComboBox* ParityCOM() const { return parity_; }
  QSpinBox* TimeOutEdt() const { return timeout_; }
  QSpinBox* RepeatEdt() const { return repeat_; }
  QString StatusPanel(int i) const { return panels_[i]->text(); }

 private:
  QWidget* BuildComSettings();
  void BuildToolBar();
  void BuildStatusBar();

  ConsoleLink link_;
  TerminalWindow terminal_;
  QAction* port_open_ = nullptr;
  QAction* port_close_ = nullptr;
  QAction* terminal_view_ = nullptr;
  QSpinBox* num_com_ = nullptr;
  QComboBox* baud_ = nullptr;
  QComboBox* parity_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QSpinBox* repeat_ = nullptr;
  QLabel* panels_[3] = {};
  QVector<QWidget*> port_commands_;
};

}  // namespace tarv::balvik
