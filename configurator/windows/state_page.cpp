/*
 * Builds the device-state page: a toolbar for one-shot, periodic and from-file reads, three
 * register check lists, and two text memos of which one shows at a time. A refresh writes into the
 * hidden memo and then swaps them, so the previous output stays on screen until the new text is in
 * place. Register values reach the lists through ApplyRegisters from three sources: a device
 * refresh, Ctrl+V in StateMemo2, and a state file whose CRC matches. The host supplies the link,
 * the firmware generation, the session guard and the dialogs.
 */
#include "configurator/windows/state_page.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "configurator/core/state_view.h"
#include "configurator/formats/state_file.h"
#include "configurator/windows/periodic_refresh.h"
#include "configurator/windows/tool_button.h"
#include "platform/qt/core/system_error_text.h"
#include "platform/read_file.h"

namespace tarv::balvik {
namespace {

// In seconds. It sets both the spin box and the timer interval (5 × 1000 = 5000 ms).
constexpr int kDefaultRefreshPeriodS = 5;

void AddLines(QPlainTextEdit* memo, const QStringList& lines) {
  for (const QString& line : lines) memo->appendPlainText(line);
}

}  // namespace

StatePage::StatePage(ToolHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName("tsViewStateTARVPage");
  auto* tool_bar = new QWidget(this);
  tool_bar->setObjectName("tbState");
  auto* bar = new QHBoxLayout(tool_bar);
  bar->setContentsMargins(0, 0, 0, 0);
  period_ = new QSpinBox(tool_bar);
  period_->setObjectName("RefreshPeriodEdt");
  // The refresh period is limited to 3–60 seconds.
  period_->setRange(3, 60);
  period_->setValue(kDefaultRefreshPeriodS);
  period_->setAccessibleName("Обновлять с периодом,сек:");
  cycle_ = ToolButton(tool_bar, "CycleRefreshBtn", "Считывать с периодом", QStyle::SP_BrowserReload, true);
  refresh_ = ToolButton(tool_bar, "RefreshStateBtn", "Считать текущее состояние", QStyle::SP_ArrowDown);
  from_file_ = ToolButton(tool_bar, "ReadStateFromFileBtn", "Считать состояние прибора из файла", QStyle::SP_DialogOpenButton);
  bar->addWidget(new QLabel("Обновлять \nс периодом,сек:", tool_bar));
  for (QWidget* w : std::initializer_list<QWidget*>{period_, cycle_, refresh_, from_file_}) bar->addWidget(w);
  bar->addStretch(1);

  registers_ = new QGroupBox("Регистры", this);
  registers_->setObjectName("gbREGISTERS");
  auto* groups = new QHBoxLayout(registers_);
  // groups_ and lists_ are indexed by static_cast<int>(Register), so the three registers must map
  // to 0..2 to fit those arrays of size 3.
  const struct {
    Register r;
    const char* group;
    const char* caption;
    const char* list;
  } kLists[] = {{Register::State, "gbSTATE", "STATE", "clSTATE"},
                {Register::Control, "gbCONTROL", "CONTROL", "clCONTROL"},
                {Register::Error, "gbERROR", "ERRORS", "clERROR"}};
  for (const auto& l : kLists) {
    auto* g = new QGroupBox(l.caption, registers_);
    g->setObjectName(l.group);
    g->setAccessibleName(l.caption);
    auto* list = new TMyCheckList(g);
    list->setObjectName(l.list);
    list->setAccessibleName(l.caption);
    // One check item per bit name of the register, in the order RegisterBitNames gives.
    for (const char* name : RegisterBitNames(l.r)) list->AddItem(name);
    (new QVBoxLayout(g))->addWidget(list);
    groups->addWidget(g);
    groups_[static_cast<int>(l.r)] = g;
    lists_[static_cast<int>(l.r)] = list;
  }

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("StateMemo");
  memo_->setAccessibleName("Состояние TARV5");
  // memo_ starts hidden, so memo2_ is the visible memo until the first refresh swaps them.
  memo_->setEnabled(false);
  memo_->setBackgroundRole(QPalette::Button);
  memo_->hide();
  memo2_ = new QPlainTextEdit(this);
  memo2_->setObjectName("StateMemo2");
  memo2_->setToolTip("Окно текущего состояния TARV5\n(возможен просмотр регистров (Ctrl+V),  \n"
                     "предварительно скопированных в буфер обмена)");
  memo2_->setAccessibleName("Окно текущего состояния TARV5");
  // Lets eventFilter see key presses in memo2_ for the Ctrl+V register read.
  memo2_->installEventFilter(this);

  timer_ = new QTimer(this);
  timer_->setObjectName("RefreshTmr");
  timer_->setInterval(kDefaultRefreshPeriodS * 1000);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tool_bar);
  layout->addWidget(registers_);
  layout->addWidget(memo_, 1);
  layout->addWidget(memo2_, 1);

  // A manual refresh is ignored while the session guard reports busy.
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (!host_.Guard().Busy()) RefreshStateBtnClick();
  });
  connect(from_file_, &QToolButton::clicked, this, &StatePage::ReadStateFromFileBtnClick);
  ConnectPeriodicRefresh(host_.Guard(), period_, cycle_, refresh_, timer_, [this] { RefreshStateBtnClick(); });
}

// Unchecks the cycle button and stops the timer together, so neither is left in the other's state.
void StatePage::StopCycle() {
  cycle_->setChecked(false);
  timer_->stop();
}

void StatePage::RefreshStateBtnClick() {
  // Disabled for the duration of the read and re-enabled only after the memos swap.
  refresh_->setEnabled(false);
  // First call: memo_ is hidden, so memo_ is filled and memo2_ is hidden afterwards. The next call
  // fills memo2_, and so on.
  QPlainTextEdit* target = memo_->isHidden() ? memo_ : memo2_;
  QPlainTextEdit* shown = target == memo_ ? memo2_ : memo_;
  target->clear();
  {
    // The session scope ends at the closing brace, before the memos swap, with OnExit::Stop.
    SessionGuard::Scope session(host_.Guard(), OnExit::Stop);
    const StateRefresh r = RefreshState(host_.Link(), host_.FirmwareGeneration());
    // registers is optional. Without it the lists keep their earlier state, but the text lines are
    // still written.
    if (r.registers) ApplyRegisters(*r.registers);
    AddLines(target, r.lines);
  }
  target->show();
  shown->hide();
  refresh_->setEnabled(true);
}

void StatePage::ApplyRegisters(const RegisterValues& values) {
  for (Register r : kRegisters) {
    const auto& v = values.of(r);
    if (!v) continue;
    // Only the low 16 bits go to the list; for example, 0x12345 shows as 0x2345.
    lists_[static_cast<int>(r)]->SetLongMask(v->value & 0xFFFF);
    // The caption carries the value; a screen reader reads the name.
    QGroupBox* group = groups_[static_cast<int>(r)];
    // The caption carries the value, and the accessible name is kept equal to it.
    group->setTitle(QString::fromStdString(v->caption));
    group->setAccessibleName(group->title());
  }
}

bool StatePage::eventFilter(QObject* watched, QEvent* event) {
  // StateMemo2KeyPress: Ctrl+V also reads the registers from the clipboard; the memo pastes as usual.
  if (watched == memo2_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Matches Ctrl+V even with extra modifiers held. The event is passed on afterwards, so the
    // memo's normal paste still happens.
    if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier)) {
      const QString text = QApplication::clipboard()->text();
      // An empty clipboard is skipped and the lists stay as they were.
      if (!text.isEmpty()) ApplyRegisters(ParseRegisters(text.toStdString(), 5));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StatePage::ReadStateFromFileBtnClick() {
  qtui::FileDialog d;
  d.title = "Выберите файл с текущим состоянием TARV";
  d.folder = host_.ProgramFolder();
  d.filter = "Файл с текущим состоянием по TARV (*.tst *.TST)";
  const QString path = host_.Dialogs().OpenFileName(d);
  // Returns silently on a cancelled dialog or a path that no longer exists.
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  std::string bytes;
  // On a nonzero read error the system error text is shown and both memos stay untouched.
  if (const int error = platform::ReadWholeFile(path.toStdString(), bytes); error != 0) {
    host_.Dialogs().Error("Не могу прочитать файл " + path + ": " + qtui::SystemErrorText(error), "Ошибка");
    return;
  }
  const StateFileCheck check = CheckStateFile(bytes);
  // The file's lines are shown even when the CRC fails. Only the registers depend on the CRC.
  memo2_->clear();
  QStringList lines;
  for (const std::string& line : check.lines) lines << QString::fromStdString(line);
  AddLines(memo2_, lines);
  // The lines are joined with '\n' back into one text for ParseRegisters.
  if (check.crc_ok) ApplyRegisters(ParseRegisters(lines.join('\n').toStdString()));
  memo2_->appendPlainText(check.crc_ok ? "CRC совпадает" : "CRC НЕ СОВПАДАЕТ!!!");
  // The loaded file is what the user looks at.
  memo2_->show();
  memo_->hide();
}

}  // namespace tarv::balvik
