/*
 * Shows ConsoleLink's log lines in a capped, read-only memo and sends the typed command line
 * through the link. The line edit also displays each command the link starts, through
 * CommandStarted. Send stays disabled until the owner calls SetSendEnabled, and terminal_open_
 * follows show and close for TerminalOpen.
 */
#include "configurator/windows/terminal_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "configurator/core/console_link.h"
#include "platform/qt/core/cp1251_text.h"
#include "platform/qt/cp1251_input.h"

namespace tarv::balvik {

TerminalWindow::TerminalWindow(ConsoleLink& link, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(link) {
  setWindowTitle("Терминал");
  setObjectName("FormTerm");
  resize(600, 420);

  auto* group = new QGroupBox("Протокол", this);
  memo_ = new QPlainTextEdit(group);
  memo_->setObjectName("Memo1");
  memo_->setReadOnly(true);
  // Past kMaxLogLines blocks, the oldest lines are dropped.
  memo_->setMaximumBlockCount(kMaxLogLines);
  memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setAccessibleName("Протокол");
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(memo_);

  command_line_ = new QLineEdit(this);
  command_line_->setObjectName("SenBuffEdt");
  command_line_->setAccessibleName("Команда");
  send_ = new QPushButton("Отправить", this);
  send_->setObjectName("BitBtn2");
  send_->setAccessibleName("Отправить");
  send_->setEnabled(false);

  auto* line = new QHBoxLayout;
  line->addWidget(command_line_, 1);
  line->addWidget(send_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(line);

  connect(send_, &QPushButton::clicked, this, &TerminalWindow::SendTyped);
  // Enter in the command line sends it, as the default button of the window would.
  connect(command_line_, &QLineEdit::returnPressed, send_, [this] {
    if (send_->isEnabled()) SendTyped();
  });
  connect(&link_, &ConsoleLink::LogLine, memo_, &QPlainTextEdit::appendPlainText);
  connect(&link_, &ConsoleLink::CommandStarted, command_line_, &QLineEdit::setText);
  qtui::RefuseOutsideCp1251(this);
}

void TerminalWindow::SendTyped() {
  // Nothing is sent while the link is closed, even if the button was enabled.
  if (!link_.IsOpen()) return;
  link_.ManualCommand(qtui::ToCp1251Bytes(command_line_->text()));
}

void TerminalWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Centres the window on its screen's available area on every show, not only the first.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  command_line_->setFocus();
  terminal_open_ = true;
}

void TerminalWindow::closeEvent(QCloseEvent* e) {
  // Cleared before Closed is emitted, so handlers see TerminalOpen() as false.
  terminal_open_ = false;
  e->accept();
  emit Closed();
}

}  // namespace tarv::balvik
