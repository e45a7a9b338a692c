/*
 * Builds the event journal page: a tool bar with record counters, read and clear buttons and a
 * password field, above a read-only text view. Reading runs inside a SessionGuard scope through a
 * JournalReader, which first runs an access check and polls state_ for a stop request; pressing
 * the read button again while reading asks it to stop. Clearing passes the password field to the
 * shared ClearEventJournal function. UpdateButtons keeps the enabled state and the read icon in
 * step with state_ and the session's busy signal.
 */
#include "configurator/windows/journal_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QVBoxLayout>
#include <exception>

#include "configurator/core/session_access.h"
#include "configurator/formats/journal_record.h"
#include "configurator/windows/tool_button.h"

namespace tarv::balvik {
namespace {

// The journal password before the user ever changed it: the first-run value of its remembered setting.
constexpr const char* kFirstRunJournalPassword = "5081936";

// Ranged 0..JournalCapacity; the accessible name is the label with its line breaks turned into
// spaces and its whitespace collapsed.
QSpinBox* Counter(QWidget* parent, const char* name, const QString& label) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(0, JournalCapacity);
  s->setAccessibleName(QString(label).replace('\n', ' ').simplified());
  return s;
}

}  // namespace

JournalPage::JournalPage(ToolHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("tsEventsJournalPage");
  tool_bar_ = new QWidget(this);
  tool_bar_->setObjectName("tbJournal");
  auto* bar = new QHBoxLayout(tool_bar_);
  bar->setContentsMargins(0, 0, 0, 0);
  const auto labelled = [&](const QString& text, QWidget* control) {
    bar->addWidget(new QLabel(text, tool_bar_));
    bar->addWidget(control);
  };
  rec_count_ = Counter(tool_bar_, "RecCountEdt", "Количество записей:");
  // The record count is display only.
  rec_count_->setEnabled(false);
  new_rec_ = Counter(tool_bar_, "NewRecEdt", "Новая запись с индекса:");
  labelled("Количество \nзаписей:", rec_count_);
  labelled("Новая запись \nс индекса:", new_rec_);
  // Checked at start, so the first read begins from the start of the journal.
  from_begin_ = ToolButton(tool_bar_, "JournalFromBeginChk", "Считывать с начала", QStyle::SP_MediaSkipBackward, true);
  from_begin_->setChecked(true);
  read_ = ToolButton(tool_bar_, "ReadJournalBtn", "Считать архив событий", QStyle::SP_MediaPlay);
  clear_ = ToolButton(tool_bar_, "ClearEventJournalBtn", "Очистить архив событий", QStyle::SP_TrashIcon);
  show_password_ = new QCheckBox("Пароль:", tool_bar_);
  show_password_->setObjectName("cbVisiblePassChars2");
  show_password_->setAccessibleName("Пароль:");
  password_ = new QLineEdit(kFirstRunJournalPassword, tool_bar_);
  password_->setObjectName("JournalPasswordEdt");
  password_->setToolTip("Пароль на  запись параметров в TARV5 ");
  password_->setAccessibleName("Пароль на запись параметров в TARV5");
  password_->setEchoMode(QLineEdit::Password);
  for (QWidget* w : std::initializer_list<QWidget*>{from_begin_, read_, clear_, show_password_, password_}) bar->addWidget(w);
  bar->addStretch(1);

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("Memo1");
  memo_->setAccessibleName("Журнал событий TARV5");
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tool_bar_);
  layout->addWidget(memo_, 1);

  connect(read_, &QToolButton::clicked, this, &JournalPage::ReadJournalBtnClick);
  connect(clear_, &QToolButton::clicked, this, &JournalPage::ClearEventJournalBtnClick);
  connect(show_password_, &QCheckBox::toggled, this, [this](bool shown) {  // cbVisiblePassChars2Click
    password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  });
  // Busy changes from any session refresh the buttons, so read and clear are disabled while
  // another exchange runs.
  connect(&host_.Guard(), &SessionGuard::BusyChanged, this, &JournalPage::UpdateButtons);
  UpdateButtons();
}

QStringList JournalPage::Lines() {
  QStringList lines;
  // One string per text block of the memo.
  for (QTextBlock b = memo_->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  if (lines.size() == 1 && lines.first().isEmpty()) lines.clear();  // an empty memo has one empty block
  return lines;
}

void JournalPage::ReadJournalBtnClick() {
  // While a read is running, a press only sets StopRequested; the read loop polls state_ and ends
  // on its own.
  if (state_ == ReadState::Reading) {
    state_ = ReadState::StopRequested;
    UpdateButtons();
    return;
  }
  // A press during StopRequested, or while the session is busy, is ignored.
  if (state_ != ReadState::Idle || host_.Guard().Busy()) return;
  state_ = ReadState::Reading;
  UpdateButtons();
  {
    // The scope covers the whole exchange and closes before state_ returns to Idle.
    SessionGuard::Scope session(host_.Guard(), OnExit::Stop);
    try {
      LinkExchange console(host_.Link());
      // The access callback returns false to abort after it has shown the failure report; if there
      // is no report, reading goes on.
      JournalReader reader(host_, *this, console, [this] {
        const AccessOutcome access = RunAccess(host_.Link(), AccessKind::JournalRead, host_.Password());
        const auto report = AccessFailureReport(AccessKind::JournalRead, access);
        if (!report) return true;
        host_.SetStatus(report->status);
        host_.Dialogs().Error(report->box, report->title);
        return false;
      });
      // After ReadEventJournal returns true, from-begin is unchecked, so the next read does not
      // start from the beginning.
      if (reader.ReadEventJournal(from_begin_->isChecked(), [this] { return state_ == ReadState::StopRequested; }))
        from_begin_->setChecked(false);
    } catch (const std::exception& e) {
      // Any std::exception from the exchange hides the progress display and puts its message in
      // the status line; state_ still returns to Idle below.
      host_.HideProgress();
      host_.SetStatus(QString("Чтение журнала прервано: ") + e.what());
    }
  }
  state_ = ReadState::Idle;
  UpdateButtons();
}

void JournalPage::ClearEventJournalBtnClick() {
  // Ignored while the session is busy.
  if (host_.Guard().Busy()) return;
  ClearEventJournal();
}

void JournalPage::ClearEventJournal() {
  tarv::balvik::ClearEventJournal(host_, password_->text(), clear_confirmed_, clear_wait_ms_);
}

void JournalPage::UpdateButtons() {
  const bool busy = host_.Guard().Busy();
  // The read button stays enabled during its own read and stop request, though the session is then
  // busy, so it can act as the stop button.
  read_->setEnabled(state_ != ReadState::Idle || !busy);
  clear_->setEnabled(!busy);
  // The icons are indexed by state_'s numeric value, so ReadState's values must run 0..2 in this
  // order: play, stop, browser-stop.
  static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MediaPlay, QStyle::SP_MediaStop, QStyle::SP_BrowserStop};
  read_->setIcon(style()->standardIcon(kIcons[static_cast<int>(state_)]));
}

}  // namespace tarv::balvik
