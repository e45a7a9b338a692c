/*
 * Builds and drives TForm3, the console dialog that sends commands to devices through a
 * ConsoleSession. The dialog only lays out widgets and mirrors the session. In Bind, user actions
 * are connected to session slots, and session signals update the widgets. updating_ is set around
 * each update so that the widgets' own change signals do not echo back to the session. The device
 * list is the main window's table, read through MainWindowDevices, and console frames arriving on
 * the main window's BrokerLink are routed into the session. History is read when the dialog is
 * shown and written when it closes, and any file error appears in an error box.
 */
#include "monitor/windows/console_window.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include "monitor/core/console_lines.h"
#include "monitor/core/file_error.h"
#include "monitor/windows/main_window.h"
#include "platform/cp1251.h"
#include "platform/qt/cp1251_input.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::quelm {
namespace {

// The selected row of the main window's device table.
class MainWindowDevices final : public ConsoleDeviceList {
 public:
  // Each call reads the main window's table directly, so the console follows whatever the table
  // holds at that moment.
  explicit MainWindowDevices(TForm1& main) : main_(main) {}
  int RowCount() const override { return main_.Table().RowCount(); }
  int SelectedRow() const override { return main_.SelectedRowIndex(); }
  void SelectRow(int row) override { main_.SelectRow(row); }
  std::uint32_t DeviceIdAt(int row) const override { return main_.Table().Row(row).DeviceId; }

 private:
  TForm1& main_;
};

// One row per console mode in kModeTexts, indexed by the ConsoleMode value, which is also the
// radio button id.
struct ModeTexts {
  const char* group_caption;
  const char* button_caption;
  const char* button_hint;
};

// GroupBox1's caption and the button's caption and hint in each mode.
constexpr ModeTexts kModeTexts[] = {
    {"История выполненных команд", "Go Cmd", "Выполнить команду"},
    {"Пакет команд на выполнение", "Go Cmd's", "Выполнить пакет команд"},
    {"Пакет команд на выполнение", "Go Cmd's", "Выполнить пакет команд для всего списка"},
};

// read_only boxes only display counters that the session sets.
QSpinBox* NumberEdit(int low, int high, const QString& name, bool read_only) {
  auto* edit = new QSpinBox;
  edit->setRange(low, high);
  edit->setReadOnly(read_only);
  edit->setAccessibleName(name);
  return edit;
}

}  // namespace

TForm3::TForm3(TForm1& main, const QString& history_path, QWidget* parent)
    : QDialog(parent), main_(main) {
  // devices_ must exist before session_, which takes a reference to it. BuildWindow reads session_
  // for the repeat count, and Bind needs the widgets, so this order holds.
  devices_ = std::make_unique<MainWindowDevices>(main);
  session_ = std::make_unique<ConsoleSession>(main.Link(), *devices_, history_path);
  BuildWindow();
  Bind();
  // The console answers of the main window's reception.
  connect(&main.Link(), &BrokerLink::ConsoleFrame, session_.get(), &ConsoleSession::FrameArrived);
}

// Defined here, where MainWindowDevices is a complete type, so the unique_ptr members can destroy
// it.
TForm3::~TForm3() = default;

void TForm3::BuildWindow() {
  setObjectName("TForm3");
  resize(559, 460);
  setFont(QFont("Tahoma", 8));

  send_str_edit_ = new QLineEdit;
  send_str_edit_->setObjectName("SendStrEdit");
  send_str_edit_->setAccessibleName("Команда");
  // The filter sees Return and Enter before the line edit does.
  send_str_edit_->installEventFilter(this);

  group_box1_ = new QGroupBox("История команд");
  group_box1_->setObjectName("GroupBox1");
  cmd_list_ = new QPlainTextEdit;
  cmd_list_->setObjectName("CmdList");
  cmd_list_->setAccessibleName(group_box1_->title());
  cmd_list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Clicks land on the viewport, so the release is watched there and not on the edit itself.
  cmd_list_->viewport()->installEventFilter(this);

  panel3_ = new QWidget;
  panel3_->setObjectName("Panel3");
  // The repeats done may be 0 and the repeats allowed at least 1; both go up to
  // ConsoleSession::kMaxRepeats.
  cur_rpt_ = NumberEdit(0, ConsoleSession::kMaxRepeats, "Повтор", false);
  cur_rpt_->setObjectName("CurRptCounterEdt");
  rpt_ = NumberEdit(1, ConsoleSession::kMaxRepeats, "из", false);
  rpt_->setObjectName("RptCounterEdt");
  // Set before Bind connects valueChanged, so this value is not sent back to the session.
  rpt_->setValue(session_->RepeatsAllowed());
  // The packet counters range up to 1 << 30, that is 1073741824.
  good_ = NumberEdit(0, 1 << 30, "передано пакетов:", true);
  good_->setObjectName("GoodPackagesEdt");
  errors_ = NumberEdit(0, 1 << 30, "ошибок:", true);
  errors_->setObjectName("ErrorPackagesEdt");
  auto* counters = new QHBoxLayout(panel3_);
  counters->setContentsMargins(0, 0, 0, 0);
  for (auto [label, edit] : {std::pair{"Повтор", cur_rpt_}, {"из", rpt_}, {"передано пакетов:", good_}, {"ошибок:", errors_}}) {
    counters->addWidget(new QLabel(label));
    counters->addWidget(edit);
  }
  counters->addStretch();
  // rgModeClick shows it only in the group-package mode.
  panel3_->hide();

  auto* history = new QVBoxLayout(group_box1_);
  history->addWidget(cmd_list_);
  history->addWidget(panel3_);

  send_list_of_cmd_ = new QPushButton("GO Cmd");
  send_list_of_cmd_->setObjectName("SendListOfCmd");
  send_list_of_cmd_->setToolTip(kModeTexts[0].button_hint);
  send_list_of_cmd_->setAccessibleName("GO Cmd");
  // Not auto-default, so pressing Return in the dialog does not click it.
  send_list_of_cmd_->setAutoDefault(false);
  up_btn_ = new QToolButton;
  up_btn_->setObjectName("UpBtn");
  up_btn_->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  up_btn_->setToolTip("Переместиться выше по списку приборов");
  up_btn_->setAccessibleName(up_btn_->toolTip());
  down_btn_ = new QToolButton;
  down_btn_->setObjectName("DownBtn");
  down_btn_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  down_btn_->setToolTip("Переместиться ниже по списку приборов");
  down_btn_->setAccessibleName(down_btn_->toolTip());

  rg_mode_ = new QGroupBox("Режим");
  rg_mode_->setObjectName("rgMode");
  mode_group_ = new QButtonGroup(this);
  auto* modes = new QVBoxLayout(rg_mode_);
  int id = 0;
  for (const char* caption : {"Команда", "Пакет", "Пакет группе"}) {
    auto* radio = new QRadioButton(caption);
    radio->setAccessibleName(caption);
    // Ids 0, 1 and 2 are cast straight to ConsoleMode in Bind, so the captions must follow the
    // order of the enum.
    mode_group_->addButton(radio, id++);
    modes->addWidget(radio);
  }
  mode_group_->button(0)->setChecked(true);

  auto* arrows = new QHBoxLayout;
  arrows->addWidget(up_btn_);
  arrows->addWidget(down_btn_);
  arrows->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(send_list_of_cmd_);
  right->addLayout(arrows);
  right->addWidget(rg_mode_);
  right->addStretch();

  // Panel1: the command edit over the history, the buttons at the right; never lower than 153 pixels.
  panel1_ = new QWidget;
  panel1_->setObjectName("Panel1");
  panel1_->setMinimumHeight(153);
  auto* top = new QGridLayout(panel1_);
  top->addWidget(send_str_edit_, 0, 0);
  top->addWidget(group_box1_, 1, 0);
  top->addLayout(right, 0, 1, 2, 1);
  top->setColumnStretch(0, 1);

  memo1_ = new QPlainTextEdit;
  memo1_->setObjectName("Memo1");
  memo1_->setAccessibleName("Лог консоли");
  memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The oldest lines drop off once kLogLines blocks are reached.
  memo1_->setMaximumBlockCount(kLogLines);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The context menu shows the widget's own actions, here only the save-log item.
  memo1_->setContextMenuPolicy(Qt::ActionsContextMenu);
  save_log_mnu_ = new QAction("Сохранить лог...", memo1_);
  save_log_mnu_->setObjectName("SaveLogMnu");
  memo1_->addAction(save_log_mnu_);

  splitter1_ = new QSplitter(Qt::Vertical);
  splitter1_->setObjectName("Splitter1");
  // Neither pane can be dragged shut.
  splitter1_->setChildrenCollapsible(false);
  splitter1_->addWidget(panel1_);
  splitter1_->addWidget(memo1_);
  splitter1_->setStretchFactor(1, 1);

  error_group_box_ = new QGroupBox("Приборы, по которым не удалось отпроавить пакет");
  error_group_box_->setObjectName("ErrorGroupBox");
  error_list_mem_ = new QPlainTextEdit;
  error_list_mem_->setObjectName("ErrorListMem");
  error_list_mem_->setAccessibleName(error_group_box_->title());
  error_list_mem_->setReadOnly(true);
  auto* errors = new QVBoxLayout(error_group_box_);
  errors->addWidget(error_list_mem_);
  // ShowCounters shows it once a package error is counted.
  error_group_box_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter1_, 1);
  layout->addWidget(error_group_box_);
  qtui::RefuseOutsideCp1251(this);
}

void TForm3::Bind() {
  ConsoleSession& s = *session_;
  connect(send_list_of_cmd_, &QPushButton::clicked, &s, &ConsoleSession::ClickSend);
  connect(up_btn_, &QToolButton::clicked, &s, &ConsoleSession::UpBtnClick);
  connect(down_btn_, &QToolButton::clicked, &s, &ConsoleSession::DownBtnClick);
  // idClicked fires only on user clicks, not on the setChecked in rgModeClick, so the session is
  // not told again of its own change.
  connect(mode_group_, &QButtonGroup::idClicked, this, [&s](int id) { s.SetMode(static_cast<ConsoleMode>(id)); });
  connect(send_str_edit_, &QLineEdit::textChanged, &s, &ConsoleSession::SetCommandText);
  connect(cmd_list_, &QPlainTextEdit::textChanged, this, [this] {
    // ShowHistory sets updating_ while it writes the session's lines, so its own refresh is
    // ignored here.
    if (updating_) return;
    const QStringList lines = MemoLines(cmd_list_->toPlainText());
    for (const QString& line : lines) {
      // An empty result means every character of the line fits Windows-1251.
      if (platform::Cp1251Unfit(line.toStdString()).empty()) continue;
      // After the key or paste has been handled: the refusal, and the old lines back.
      QMetaObject::invokeMethod(this, [this, line] {
        qtui::Dialogs().AcceptCp1251(line);
        ShowHistory();
      }, Qt::QueuedConnection);
      // Only the first unfit line is reported, and the session keeps its old history.
      return;
    }
    session_->SetHistory(lines);
  });
  connect(memo1_, &QPlainTextEdit::textChanged, this, [this] {
    // Only typing in the log is reported; appends from AddLine are masked by updating_.
    if (!updating_) session_->LogEditedByUser();
  });
  connect(rpt_, &QSpinBox::valueChanged, this, [this](int v) {
    if (!updating_) session_->SetRepeatsAllowed(v);
  });
  connect(cur_rpt_, &QSpinBox::valueChanged, this, [this](int v) {
    if (!updating_) session_->SetRepeatsDone(v);
  });
  connect(save_log_mnu_, &QAction::triggered, this, &TForm3::SaveLogMnuClick);

  connect(&s, &ConsoleSession::LineAdded, this, &TForm3::AddLine);
  connect(&s, &ConsoleSession::CommandTextChanged, send_str_edit_, &QLineEdit::setText);
  connect(&s, &ConsoleSession::HistoryChanged, this, &TForm3::ShowHistory);
  // While busy, the send button and the mode choice are disabled.
  connect(&s, &ConsoleSession::BusyChanged, this, [this](bool busy) {
    send_list_of_cmd_->setEnabled(!busy);
    rg_mode_->setEnabled(!busy);
  });
  // Also checks the matching radio button, so a mode set from the session side shows correctly.
  connect(&s, &ConsoleSession::ModeChanged, this, &TForm3::rgModeClick);
  connect(&s, &ConsoleSession::CountersChanged, this, &TForm3::ShowCounters);
  connect(&s, &ConsoleSession::CaptionChanged, this, &QWidget::setWindowTitle);
  connect(&s, &ConsoleSession::NavChanged, this, [this](bool up, bool down) {
    up_btn_->setEnabled(up);
    down_btn_->setEnabled(down);
  });
}

QRadioButton* TForm3::ModeButton(ConsoleMode mode) const {
  // Every button in the group is a QRadioButton made in BuildWindow, so the cast holds.
  return static_cast<QRadioButton*>(mode_group_->button(static_cast<int>(mode)));
}

// exec runs the dialog modally. The target is set first, so the session already has it when
// showEvent calls Show.
void TForm3::OpenFor(std::uint32_t device_id) {
  session_->SetTarget(device_id);
  exec();
}

void TForm3::rgModeClick(ConsoleMode mode) {
  // mode must be one of the three values, because it indexes kModeTexts.
  const ModeTexts& texts = kModeTexts[static_cast<int>(mode)];
  ModeButton(mode)->setChecked(true);
  group_box1_->setTitle(texts.group_caption);
  cmd_list_->setAccessibleName(texts.group_caption);
  send_list_of_cmd_->setText(texts.button_caption);
  send_list_of_cmd_->setAccessibleName(texts.button_caption);
  send_list_of_cmd_->setToolTip(texts.button_hint);
  panel3_->setVisible(mode == ConsoleMode::GroupPackage);
}

void TForm3::AddLine(const QString& line) {
  // updating_ masks the log's textChanged, so an append is not taken as a user edit.
  updating_ = true;
  memo1_->appendPlainText(line);
  updating_ = false;
}

void TForm3::ShowHistory() {
  updating_ = true;
  // The lines are joined with LF, and MemoLines splits them again when the text changes.
  cmd_list_->setPlainText(session_->History().join('\n'));
  updating_ = false;
}

void TForm3::ShowCounters() {
  updating_ = true;
  cur_rpt_->setValue(session_->RepeatsDone());
  good_->setValue(session_->GoodPackages());
  errors_->setValue(session_->ErrorPackages());
  error_list_mem_->setPlainText(session_->ErrorList().join('\n'));
  updating_ = false;
  // The error box appears once an error is counted and hides again when the count is 0.
  error_group_box_->setVisible(session_->ErrorPackages() > 0);
}

// The block under the cursor is the clicked history line.
void TForm3::CmdListClick() { session_->HistoryLineClicked(cmd_list_->textCursor().blockNumber()); }

QStringList TForm3::LogLines() const { return MemoLines(memo1_->toPlainText()); }

void TForm3::SaveLogMnuClick() {
  qtui::FileDialog d;
  d.title = "Сохранить лог";
  d.filter = "*.txt";
  d.default_suffix = "txt";
  d.must_exist = false;
  const QStringList lines = LogLines();
  // Every line is checked first, and the first refusal ends the save before any file name is asked
  // for.
  for (const QString& line : lines)
    if (!qtui::Dialogs().AcceptCp1251(line)) return;
  const QString path = qtui::Dialogs().SaveFileName(d);
  if (path.isEmpty()) return;
  // A write failure is reported as a create error.
  if (const int error = SaveLinesFile(path, lines); error != 0) ShowFileError(path, error, true);
}

void TForm3::ShowFileError(const QString& path, int error, bool writing) {
  // Text 1 of the main window's UiTexts, the error caption by default, titles the box.
  qtui::Dialogs().Error(writing ? FileCreateError(path, error) : FileOpenError(path, error), main_.Texts()[1]);
}

void TForm3::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows coming from the window system, such as a restore after minimising, skip the history
  // read; only the dialog's own show reads it.
  if (event->spontaneous()) return;
  if (const int error = session_->Show(); error != 0) ShowFileError(session_->HistoryPath(), error, false);
  send_str_edit_->setFocus();
}

void TForm3::done(int result) {
  // Runs for accept and reject alike. An error is shown, but the dialog still closes.
  if (const int error = session_->Close(); error != 0) ShowFileError(session_->HistoryPath(), error, true);
  QDialog::done(result);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (watched == send_str_edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main Return key and the keypad Enter key count.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      session_->EnterPressed();
      return true;  // swallowed in every mode
    }
  }
  if (watched == cmd_list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    // Queued, so the edit handles the release and moves its cursor before CmdListClick reads the
    // block.
    QMetaObject::invokeMethod(this, &TForm3::CmdListClick, Qt::QueuedConnection);
  }
  // All other events, the mouse release included, pass on unchanged.
  return QDialog::eventFilter(watched, event);
}

}  // namespace tarv::quelm
