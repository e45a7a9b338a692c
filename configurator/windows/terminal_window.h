// The terminal: the exchange log and a command line for commands typed by hand.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace tarv::balvik {

class ConsoleLink;

class TerminalWindow : public QWidget {
  Q_OBJECT

 public:
  // The log keeps this many newest lines, as the monitor's panes do.
  static constexpr int kMaxLogLines = 10000;

  explicit TerminalWindow(ConsoleLink& link, QWidget* parent = nullptr);

  bool TerminalOpen() const { return terminal_open_; }
  // Sending is possible: the port is open and no exchange runs.
  void SetSendEnabled(bool enabled) { send_->setEnabled(enabled); }

  QPlainTextEdit* Memo1() const { return memo_; }
  QLineEdit* SenBuffEdt() const { return command_line_; }
  QPushButton* BitBtn2() const { return send_; }

 signals:
  void Closed();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void SendTyped();

  ConsoleLink& link_;
  QPlainTextEdit* memo_;
  QLineEdit* command_line_;
  QPushButton* send_;
  bool terminal_open_ = false;
};

}  // namespace tarv::balvik
