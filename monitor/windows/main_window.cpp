/*
 * Runs the main monitor window: a toolbar, a device table backed by DeviceTable, and a hidden
 * debug memo. It reads settings and optional files at start and writes the settings back at close.
 * Each broker request holds a single turn (RequestTurn) that disables the toolbar, opens the link
 * through ConnectBroker, sends a command, then spins a nested event loop in Wait until Reception
 * reports the reply, the timeout runs out or the program is ending. Reception takes the link's
 * signals, fills the table and reports back through signals. One timer serves both the delayed
 * start-up list request and the lockout after a full statistics request.
 */
#include "monitor/windows/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <cerrno>
#include <set>

#include "monitor/core/answer_wait_text.h"
#include "monitor/core/device_id_text.h"
#include "monitor/core/file_error.h"
#include "monitor/windows/directory_dialog.h"
#include "platform/qt/core/cp1251_text.h"
#include "platform/qt/core/event_pump.h"
#include "platform/qt/cp1251_input.h"
#include "platform/qt/installed_dialogs.h"
#include "platform/qt/stop_signals.h"
#include "platform/read_file.h"
#include "platform/write_file.h"
#include "protocol/local_time.h"

namespace tarv::quelm {
namespace {

using protocol::BrokerCommandCode;

constexpr const char* kVersionSuffix = " v.26.02.2016";
constexpr const char* kAdminSuffix = ". Административный режим";
// A full extended-statistics request above this many devices first asks for confirmation.
constexpr int kAskAbove = 200;
constexpr const char* kBusyText = "Брокер еще не ответил на предыдущий запрос. Повторите позже";
// One width per table column, in column order; the array size ties it to DeviceTable::kColumns.
constexpr int kColumnWidths[DeviceTable::kColumns] = {84, 70, 204, 75, 44, 84, 70, 88, 75, 68, 58, 110};
// These are the tags of the six export menu items, in menu order. A value above 7 selects only the
// critical-level rows, and tag & 7 picks the target: 0 the clipboard, 1 statist.csv in the program
// folder, 2 a chosen file. For example, tag 9 writes the critical rows to statist.csv.
constexpr int kExportTags[6] = {0, 1, 2, 8, 9, 10};
// How often the wait for the devices' answers shows its time left anew between answers.
constexpr int kWaitTextTickMs = 250;

QString TimeNow() { return QString::fromStdString(protocol::FormatLongTime(protocol::NowLocal())); }

// Blanks and control characters cut from both ends.
QString TrimControls(const QString& s) {
  // Any code point up to a space counts, so tabs, CR and LF are cut too, and an all-blank string
  // yields an empty one.
  qsizetype b = 0, e = s.size();
  while (b < e && s[b].unicode() <= ' ') ++b;
  while (e > b && s[e - 1].unicode() <= ' ') --e;
  return s.mid(b, e - b);
}

}  // namespace

// BuildWindow must run before FormCreate, because FormCreate writes into the widgets it creates.
// The table and Reception keep texts_ and directory_ and see their later loading.
TForm1::TForm1(const QStringList& args, const QString& folder, Timeouts timeouts, QWidget* parent)
    : QMainWindow(parent),
      timeouts_(timeouts),
      folder_(folder),
      table_(texts_, directory_),
      reception_(table_, directory_, texts_) {
  BuildWindow();
  FormCreate(args);
}

TForm1::~TForm1() = default;

QString TForm1::ProgramFile(const QString& name) const { return folder_ + "/" + name; }

// --- window ------------------------------------------------------------------------------------

void TForm1::BuildWindow() {
  setObjectName("TForm1");
  resize(1014, 564);
  QFont f("Tahoma");
  f.setPointSize(8);
  setFont(f);

  page_control1_ = new QTabWidget(this);
  page_control1_->setObjectName("PageControl1");
  tab_sheet1_ = new QWidget;
  tab_sheet1_->setObjectName("TabSheet1");
  tab_sheet2_ = new QWidget;
  tab_sheet2_->setObjectName("TabSheet2");
  // The layout is attached now so that the white-list wiring can add its page through layout().
  new QVBoxLayout(tab_sheet2_);
  page_control1_->addTab(tab_sheet1_, QString());
  page_control1_->addTab(tab_sheet2_, QString());
  setCentralWidget(page_control1_);

  rx_clock1_ = new QLabel(this);
  rx_clock1_->setObjectName("RxClock1");
  rx_clock1_->setToolTip("Текущее время");
  rx_clock1_->setAccessibleName("Текущее время");
  rx_clock1_->installEventFilter(this);
  rx_clock1_->setMinimumWidth(40);
  const auto tick = [this] {
    const QTime now = QTime::currentTime();
    rx_clock1_->setText(now.toString("HH:mm"));
    // The timer is re-armed to the next whole minute, not for a fixed 60 s, so the shown minute
    // changes on time. At 10:15:42.300 it waits 60000 − 42300 = 17700 ms.
    clock_timer_.start(60000 - (now.second() * 1000 + now.msec()));
  };
  clock_timer_.setSingleShot(true);
  connect(&clock_timer_, &QTimer::timeout, this, tick);
  tick();

  auto* page = new QVBoxLayout(tab_sheet1_);
  page->setContentsMargins(0, 0, 0, 0);
  BuildToolBar();
  page->addWidget(tool_bar1_);
  BuildTable();
  memo1_ = new QPlainTextEdit;
  memo1_->setObjectName("Memo1");
  memo1_->setReadOnly(true);
  memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memo is bounded: once kDebugPaneLines is reached, the oldest lines drop.
  memo1_->setMaximumBlockCount(kDebugPaneLines);
  memo1_->setAccessibleName("Memo1");
  memo1_->setHidden(true);
  splitter1_ = new QSplitter(Qt::Vertical);
  splitter1_->setObjectName("Splitter1");
  splitter1_->addWidget(grid_view1_);
  splitter1_->addWidget(memo1_);
  page->addWidget(splitter1_);
  BuildPopupMenu();

  // Three status panels: 0 shows waiting and timeout state, 1 is cleared whenever the address is
  // edited, and 2 shows the answer-wait progress.
  panels_ = qtui::StatusPanels(statusBar(), {70, 90, 50}, qtui::StatusPanels::Sizing::kMinimum);
  // The tabs are hidden most of the time, and their corner with them: the clock sits at the right of the
  // status bar.
  start_notes_ = new QLabel;
  start_notes_->setObjectName("StartNotes");
  start_notes_->hide();
  statusBar()->addPermanentWidget(start_notes_);
  statusBar()->addPermanentWidget(rx_clock1_);
  statusBar()->setObjectName("StatusBar1");

  // The window never parses link data itself; it only shows what Reception emits from these bytes
  // and messages.
  connect(&link_, &BrokerLink::MessageReceived, &reception_, &Reception::Take);
  connect(&link_, &BrokerLink::BytesRead, &reception_, &Reception::ReadEvent);
  connect(&link_, &BrokerLink::ErrorSeen, this, [this] { AddDebugLine("Ошибка"); });
  connect(&reception_, &Reception::DebugLine, this, &TForm1::AddDebugLine);
  connect(&reception_, &Reception::StatusPanel, this, [this](int i, const QString& t) { panels_.SetText(i, t); });
  connect(&reception_, &Reception::StatsOfOneEnabled, tool_button6_, &QAction::setEnabled);
  connect(&reception_, &Reception::Beep, this, [] { qtui::Dialogs().Beep(); });
  connect(&reception_, &Reception::NoDevices, this, [this] { qtui::Dialogs().Information(texts_[63], texts_[2]); });

  timer1_.setObjectName("Timer1");
  // One timer serves two jobs, and timer1_is_lockout_ picks the handler: first the start-up delay
  // before the list request, then the lockout of the full-statistics button.
  connect(&timer1_, &QTimer::timeout, this, [this] { timer1_is_lockout_ ? Timer2Timer() : Timer1Timer(); });
  qtui::RefuseOutsideCp1251(this);
}

void TForm1::BuildToolBar() {
  tool_bar1_ = new QToolBar;
  tool_bar1_->setObjectName("ToolBar1");
  tool_bar1_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Names both the action and its toolbar button, so either can be found by object name.
  const auto action = [this](const char* name, QStyle::StandardPixmap icon) {
    auto* a = new QAction(style()->standardIcon(icon), QString(), this);
    a->setObjectName(name);
    tool_bar1_->addAction(a);
    tool_bar1_->widgetForAction(a)->setObjectName(name);
    return a;
  };
  label2_ = new QLabel;
  label2_->setObjectName("Label2");
  label2_->installEventFilter(this);
  tool_bar1_->addWidget(label2_);
  ip_broker_ = new QComboBox;
  ip_broker_->setObjectName("IPBroker");
  ip_broker_->setEditable(true);
  ip_broker_->setInsertPolicy(QComboBox::NoInsert);
  ip_broker_->setMinimumWidth(110);
  ip_broker_->lineEdit()->installEventFilter(this);
  // Enter in the address field requests the device list, the same as the reload button.
  connect(ip_broker_->lineEdit(), &QLineEdit::returnPressed, this, [this] { ReadStateTARVClick(0); });
  connect(ip_broker_, &QComboBox::editTextChanged, this, [this] { panels_.SetText(1, {}); });
  tool_bar1_->addWidget(ip_broker_);

  tool_button1_ = action("ToolButton1", QStyle::SP_BrowserReload);
  connect(tool_button1_, &QAction::triggered, this, [this] { ReadStateTARVClick(0); });
  read_state_tarv_ = action("ReadStateTARV", QStyle::SP_FileDialogDetailedView);
  connect(read_state_tarv_, &QAction::triggered, this, [this] { ReadStateTARVClick(1); });
  tool_button6_ = action("ToolButton6", QStyle::SP_FileDialogInfoView);
  tool_button6_->setEnabled(false);
  connect(tool_button6_, &QAction::triggered, this, [this] { ReadStateTARVClick(2); });

  dbg_level_btn_ = new QToolButton;
  dbg_level_btn_->setObjectName("DbgLevelBtn");
  dbg_level_btn_->setPopupMode(QToolButton::InstantPopup);
  dbg_level_btn_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  dbg_level_btn_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  auto* levels = new QMenu(dbg_level_btn_);
  // Each menu entry sends its index (0 to 3) through N04Click, the same path the toolbar button
  // below uses with value 5.
  for (int i = 0; i < 4; ++i) {
    dbg_levels_[i] = levels->addAction(QString());
    dbg_levels_[i]->setObjectName(QString("N0%1").arg(i + 1));
    connect(dbg_levels_[i], &QAction::triggered, this, [this, i] { N04Click(i); });
  }
  dbg_level_btn_->setMenu(levels);
  dbg_level_action_ = tool_bar1_->addWidget(dbg_level_btn_);
  tool_button8_ = action("ToolButton8", QStyle::SP_DialogApplyButton);
  tool_button8_->setCheckable(true);
  connect(tool_button8_, &QAction::triggered, this, [this] { ToolButton8Click(); });
  tool_button12_ = action("ToolButton12", QStyle::SP_FileDialogContentsView);
  connect(tool_button12_, &QAction::triggered, this, [this] { ToolButton12Click(); });
  tool_button14_ = action("ToolButton14", QStyle::SP_MessageBoxInformation);
  connect(tool_button14_, &QAction::triggered, this, [this] { ToolButton14Click(); });
  tool_button16_ = action("ToolButton16", QStyle::SP_DialogResetButton);
  connect(tool_button16_, &QAction::triggered, this, [this] { N04Click(5); });
  tool_button17_ = action("ToolButton17", QStyle::SP_DialogSaveButton);
  // These tags are cast straight to BrokerCommandCode in ToolButton17Click.
  connect(tool_button17_, &QAction::triggered, this, [this] { ToolButton17Click(6); });
  tool_button18_ = action("ToolButton18", QStyle::SP_BrowserStop);
  connect(tool_button18_, &QAction::triggered, this, [this] { ToolButton17Click(9); });
  tool_button19_ = action("ToolButton19", QStyle::SP_ArrowRight);
  connect(tool_button19_, &QAction::triggered, this, [this] { ToolButton17Click(11); });

  label1_ = new QLabel;
  label1_->setObjectName("Label1");
  label1_->installEventFilter(this);
  tool_bar1_->addWidget(label1_);
  // Every device ID the table shows can be typed.
  spin_edit1_ = new QLineEdit;
  spin_edit1_->setObjectName("SpinEdit1");
  spin_edit1_->setValidator(new DeviceIdValidator(spin_edit1_));
  spin_edit1_->setText("0");
  // The field is wide enough for the longest 32-bit number plus a margin.
  spin_edit1_->setMaximumWidth(spin_edit1_->fontMetrics().horizontalAdvance("4294967295") + 16);
  tool_bar1_->addWidget(spin_edit1_);
  tool_button4_ = action("ToolButton4", QStyle::SP_FileDialogContentsView);
  connect(tool_button4_, &QAction::triggered, this, [this] { ToolButton4Click(); });
  check_box1_ = new QCheckBox;
  check_box1_->setObjectName("CheckBox1");
  connect(check_box1_, &QCheckBox::toggled, this, [this](bool on) { table_.SetColouring(on); });
  tool_bar1_->addWidget(check_box1_);
  krit_ur_ = new QSpinBox;
  krit_ur_->setObjectName("KritUrSPEd");
  // Values are kept in 1..30; each change recolours the table through SetCriticalLevel.
  krit_ur_->setRange(1, 30);
  krit_ur_->setToolTip("Критичный уровень");
  krit_ur_->setAccessibleName("Критичный уровень");
  connect(krit_ur_, &QSpinBox::valueChanged, this, [this](int v) { table_.SetCriticalLevel(v); });
  tool_bar1_->addWidget(krit_ur_);
  tool_button3_ = action("ToolButton3", QStyle::SP_DialogCloseButton);
  connect(tool_button3_, &QAction::triggered, this, &QWidget::close);
}

void TForm1::BuildTable() {
  grid_view1_ = new QTableView;
  grid_view1_->setObjectName("GridView1");
  grid_view1_->setModel(&table_);
  grid_view1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_view1_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_view1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_view1_->setShowGrid(true);
  grid_view1_->setWordWrap(false);
  grid_view1_->setAccessibleName("GridView1");
  grid_view1_->verticalHeader()->hide();
  // Each row is one text line tall plus 4 px.
  grid_view1_->verticalHeader()->setDefaultSectionSize(grid_view1_->fontMetrics().height() + 4);
  QHeaderView* header = grid_view1_->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  header->setFixedHeight(35);
  header->setTextElideMode(Qt::ElideNone);
  header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) | Qt::Alignment(Qt::TextWordWrap));
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  for (int c = 0; c < DeviceTable::kColumns; ++c) grid_view1_->setColumnWidth(c, kColumnWidths[c]);
  connect(header, &QHeaderView::sectionClicked, this, &TForm1::GridView1HeaderClick);
  connect(grid_view1_, &QTableView::doubleClicked, this, [this] { GridView1DblClick(); });
  grid_view1_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in viewport coordinates and is mapped to the screen before popping up.
  connect(grid_view1_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popup_menu2_->popup(grid_view1_->viewport()->mapToGlobal(p)); });
}

void TForm1::BuildPopupMenu() {
  popup_menu2_ = new QMenu(this);
  popup_menu2_->setObjectName("PopupMenu2");
  const auto item = [this](const char* name, const QString& caption) {
    QAction* a = popup_menu2_->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  consol_mnu_ = item("ConsolMnu", "Консоль управления");
  connect(consol_mnu_, &QAction::triggered, this, &TForm1::ConsolMnuClick);
  disconnect_mnu_ = item("DisconnectTARVMnu", "Отключить TARV от брокера");
  // Tags 10 and 11 are cast to BrokerCommandCode in DisconnectTARVMnuClick; the list is refreshed
  // afterwards only when the tag equals DisconnectDevice.
  connect(disconnect_mnu_, &QAction::triggered, this, [this] { DisconnectTARVMnuClick(10); });
  n551_ = item("N551", "Синхронизировать время ZUVA5/PELD5");
  connect(n551_, &QAction::triggered, this, [this] { DisconnectTARVMnuClick(11); });
  cid1_ = item("CID1", QString());
  connect(cid1_, &QAction::triggered, this, [this] { ID1Click(0); });
  id1_ = item("ID1", QString());
  connect(id1_, &QAction::triggered, this, [this] { ID1Click(1); });
  n51_ = item("N51", QString());
  // It stays disabled until ApplyAdminMode enables it in admin mode with a found log path.
  n51_->setEnabled(false);
  connect(n51_, &QAction::triggered, this, [this] {
    if (!add_to_white_list) return;
    const DeviceRow* row = SelectedRow();
    // Nothing happens when the hook is unset; with no selected row, nullopt is passed.
    add_to_white_list(row ? std::optional<std::uint32_t>(row->FactorySerial) : std::nullopt);
  });
  n6_ = item("N6", "Скопировать строку в буфер обмена");
  connect(n6_, &QAction::triggered, this, &TForm1::N6Click);
  const char* const names[6] = {"N1", "statist1", "N3", "N2", "statistcsv1", "N5"};
  const char* const captions[6] = {"Скопировать таблицу в буфер обмена",
                                   "Сохранить таблицу в файл statist.csv текущей папки",
                                   "Сохранить таблицу в указанный файл ",
                                   "Скопировать записи, где свяь ниже критич. уровня (КУ)",
                                   "Сохранить записи КУ в файл statist.csv текущей папки",
                                   "Сохранить записи КУ в указанный файл"};
  for (int i = 0; i < 6; ++i) {
    // A separator goes before the fourth item, which splits the whole-table exports from the
    // critical-level ones.
    if (i == 3) popup_menu2_->addSeparator()->setObjectName("N4");
    export_items_[i] = item(names[i], captions[i]);
    const int tag = kExportTags[i];
    connect(export_items_[i], &QAction::triggered, this, [this, tag] { N1Click(tag); });
  }
}

// Looks the tag up in kExportTags and returns nullptr for an unknown tag. N1Click calls it only
// for target 2, and both tags with that target (2 and 10) are present.
QAction* TForm1::ExportItem(int tag) const {
  for (int i = 0; i < 6; ++i)
    if (kExportTags[i] == tag) return export_items_[i];
  return nullptr;
}

// Must run after texts_ is loaded, since every caption indexes into it. Some hints are fixed
// strings that no language file changes.
void TForm1::ApplyTexts() {
  // Icon-only buttons: the hint is the text, the tip and the accessible name.
  const auto hint = [this](QAction* a, const QString& text) {
    a->setText(text);
    a->setToolTip(text);
    if (QWidget* button = tool_bar1_->widgetForAction(a)) button->setAccessibleName(text);
  };
  page_control1_->setTabText(0, texts_[23]);
  page_control1_->setTabText(1, texts_[24]);
  label2_->setText(texts_[25]);
  label1_->setText(texts_[26]);
  hint(tool_button3_, texts_[28]);
  hint(tool_button4_, texts_[29]);
  hint(tool_button12_, texts_[30]);
  hint(tool_button8_, texts_[31]);
  ip_broker_->setToolTip(texts_[42]);
  ip_broker_->setAccessibleName(texts_[42]);
  hint(tool_button1_, texts_[43]);
  hint(read_state_tarv_, texts_[44]);
  hint(tool_button6_, texts_[45]);
  dbg_level_btn_->setText(texts_[46]);
  dbg_level_btn_->setToolTip(texts_[46]);
  dbg_level_btn_->setAccessibleName(texts_[46]);
  for (int i = 0; i < 4; ++i) dbg_levels_[i]->setText(texts_[46] + "=" + QString::number(i));
  hint(tool_button14_, "Получить статистику о количестве клиентов/TARV");
  hint(tool_button16_, "Скинуть флаг BUSY у всех TARV");
  hint(tool_button17_, "Сохранить информацию о подключенных TARV на брокере");
  hint(tool_button18_, "Отключение ВСЕХ TARV и клиентов от брокера.\nИспользовать только опытным пользователям");
  hint(tool_button19_, "Послать ВСЕМ TARV5 команду синхронизации времени для ZUVA5/PELD5");
  cid1_->setText(texts_[55]);
  id1_->setText(texts_[56]);
  n51_->setText(texts_[49]);
  check_box1_->setText(texts_[65]);
  check_box1_->setToolTip(texts_[66]);
  spin_edit1_->setAccessibleName(texts_[26].trimmed());
  // Column captions come from the model.
  table_.headerDataChanged(Qt::Horizontal, 0, DeviceTable::kColumns - 1);
}

// --- start-up and close ------------------------------------------------------------------------

void TForm1::FormCreate(const QStringList& args) {
  admin_mode_ = false;
  const CommandLine line = ParseCommandLine(args);
  if (line.port) link_.SetPort(*line.port);

  platform::IniFile ini;
  // A failed load is only noted, and Read still runs on whatever the ini holds.
  if (const int error = ini.Load(ProgramFile("Quelm.ini").toStdString()); error != 0)
    AddStartNote(FileOpenError(ProgramFile("Quelm.ini"), error));
  settings_.Read(ini);
  admin_mode_ = settings_.Adm;
  ip_broker_->setEditText(settings_.IP);
  if (link_.Port() == BrokerLink::kDefaultPort) link_.SetPort(static_cast<quint16>(settings_.Port));
  ip_broker_->clear();
  ip_broker_->addItems(settings_.History);
  // Set a second time because clear() and addItems change the edit text of an editable combo:
  // after addItems the first history item would show.
  ip_broker_->setEditText(settings_.IP);
  reception_.ShowOnly = settings_.SO;
  reception_.SBal = settings_.SBal;
  {
    const QSignalBlocker guard(krit_ur_);  // no repaint while reading
    krit_ur_->setValue(settings_.KritUr);
  }
  // The blocked signal is replaced by this single explicit call, which uses the value after the
  // spin box clamps it. A stored 50 becomes 30.
  table_.SetCriticalLevel(krit_ur_->value());
  {
    const QSignalBlocker guard(check_box1_);
    check_box1_->setChecked(settings_.ColorSelect);
  }
  table_.SetColouring(settings_.ColorSelect);
  // The start-up list request is delayed by timeouts_.start, so the window shows first.
  timer1_.start(timeouts_.start);

  // The admin switch on the command line overrides the ini; it takes effect in ApplyAdminMode
  // below.
  if (line.admin) admin_mode_ = true;

  reception_.ShowOnlyIds.clear();
  if (settings_.SO) {
    std::string text;
    // so.txt is read from the working directory, not the program folder. On a read error
    // ShowOnlyIds stays empty and every device is shown; lines that fail to parse only bring a
    // warning, while the valid IDs still apply.
    if (const int error = platform::ReadWholeFile("so.txt", text); error != 0) {
      AddStartNote(FileOpenError("so.txt", error) + " Показаны все TARV");
    } else {
      const ShowOnlyList list = ParseShowOnlyList(text);
      reception_.ShowOnlyIds = list.ids;
      QStringList skipped;
      for (std::size_t n : list.bad_lines) skipped << QString::number(n);
      QStringList notes;
      if (!skipped.isEmpty()) notes << "пропущены строки " + skipped.join(", ") + " (не номера TARV)";
      if (list.lines_beyond > 0)
        notes << "прочитаны первые " + QString::number(ShowOnlyList::kMaxIds) + " номеров, пропущено строк: " +
                     QString::number(list.lines_beyond);
      if (!notes.isEmpty()) qtui::Dialogs().Warning("Файл so.txt: " + notes.join("; "), "Внимание");
    }
  }

  texts_ = UiTexts();
  // The texts are reset to the built-in ones first. A missing language file (ENOENT) is silent;
  // any other error is noted.
  if (const int error = texts_.LoadOverrides(ProgramFile("Quelm.lng")); error != 0 && error != ENOENT)
    AddStartNote(FileOpenError(ProgramFile("Quelm.lng"), error));
  ApplyTexts();

  log_path_ = QString::fromStdString(ReadBrokerLogPath());

  // The tabs start hidden; ApplyAdminMode shows them again in admin mode when the log path was
  // found.
  page_control1_->tabBar()->hide();
  page_control1_->setCurrentIndex(0);
  n51_->setEnabled(false);

  ApplyAdminMode();

  // A directory load failure gets an error dialog, while the other start-up files only get
  // status-bar notes.
  if (const int error = directory_.Load(ProgramFile("tarv.db").toStdString()); error != 0)
    qtui::Dialogs().Error(FileOpenError(ProgramFile("tarv.db"), error), texts_[1]);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // closed_ keeps FormClose from running twice.
  if (!closed_) FormClose();
  event->accept();
}

void TForm1::FormClose() {
  // Set first so that Ending() turns true and any Wait still spinning returns.
  closed_ = true;
  timer1_.stop();
  if (ask_save_white_list) ask_save_white_list();
  if (link_.IsActive()) {
    link_.Close();
    // Events are processed and a short pause follows, giving the socket close time to finish
    // before the program goes on.
    QCoreApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(timeouts_.short_pause));
  }
  settings_.IP = ip_broker_->currentText();
  settings_.History = History();
  settings_.SBal = reception_.SBal;
  settings_.KritUr = krit_ur_->value();
  settings_.ColorSelect = check_box1_->isChecked();
  platform::IniFile ini;
  const std::string path = ProgramFile("Quelm.ini").toStdString();
  // The file is reloaded, so the write starts from its current content, not from start-up.
  ini.Load(path);
  settings_.Write(ini);
  if (const int error = ini.Save(path); error != 0)
    qtui::Dialogs().Error(FileCreateError(QString::fromStdString(path), error), texts_[1]);
}

QStringList TForm1::History() const {
  QStringList items;
  // Every combo item in order, as they stand.
  for (int i = 0; i < ip_broker_->count(); ++i) items << ip_broker_->itemText(i);
  return items;
}

void TForm1::ApplyAdminMode() {
  // These actions are visible only in admin mode. Leaving admin mode also hides the debug memo
  // and, if the tabs were shown, returns to the first tab and disables the white-list item.
  for (QAction* a : {dbg_level_action_, tool_button8_, tool_button16_, tool_button17_, tool_button18_, tool_button19_})
    a->setVisible(admin_mode_);
  setWindowTitle(texts_[27] + kVersionSuffix + (admin_mode_ ? kAdminSuffix : ""));
  if (admin_mode_) {
    if (LogPathFound()) {
      page_control1_->tabBar()->show();
      n51_->setEnabled(true);
    }
    return;
  }
  memo1_->setHidden(true);
  if (!page_control1_->tabBar()->isHidden()) {
    page_control1_->tabBar()->hide();
    page_control1_->setCurrentIndex(0);
    n51_->setEnabled(false);
  }
}

// --- small handlers ----------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseButtonPress) {
    const auto mods = static_cast<QMouseEvent*>(event)->modifiers();
    if (watched == label2_) Label2MouseDown(mods);
    if (watched == rx_clock1_) RxClock1MouseDown(mods);
  } else if (type == QEvent::MouseButtonDblClick) {
    if (watched == label2_ && admin_mode_) Label2DblClick();
    if (watched == label1_ && admin_mode_) Label1DblClick();
    if (watched == ip_broker_->lineEdit()) IPBrokerDblClick();
  }
  // The base result is returned, so the watched widgets still get their events.
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::Label2MouseDown(Qt::KeyboardModifiers modifiers) {
  // Alt+click on Label2 toggles admin mode; other clicks do nothing.
  if (!(modifiers & Qt::AltModifier)) return;
  admin_mode_ = !admin_mode_;
  ApplyAdminMode();
}

void TForm1::ShowDebugPane() {
  memo1_->setHidden(false);
  // The debug pane gets 89 px at the bottom, and max(…, 1) keeps the table's size positive on a
  // short splitter. At height 400 the sizes are 311 and 89.
  splitter1_->setSizes({std::max(splitter1_->height() - 89, 1), 89});
}

void TForm1::Label2DblClick() {
  if (memo1_->isHidden()) ShowDebugPane();
  else memo1_->setHidden(true);
}

void TForm1::Label1DblClick() {
  // While extended debug is on, the requests below stop clearing the memo, so output builds up.
  reception_.ExtendedDebug = !reception_.ExtendedDebug;
  AddDebugLine(QString("Расширенная отладка ") + (reception_.ExtendedDebug ? "ВКЛЮЧЕНА" : "ВЫКЛЮЧЕНА"));
}

void TForm1::IPBrokerDblClick() {
  const QString text = ip_broker_->currentText();
  // The typed address joins the history only if that exact, case-sensitive text is not already
  // there.
  if (!History().contains(text)) ip_broker_->addItem(text);
}

void TForm1::ToolButton12Click() {
  const auto text = qtui::Dialogs().InputText(texts_[21], texts_[22], qtui::FromCp1251(reception_.SBal));
  // A cancelled dialog or text outside cp1251 leaves SBal as it was; otherwise the text is stored
  // in cp1251 with control characters trimmed from both ends.
  if (text && qtui::Dialogs().AcceptCp1251(*text)) reception_.SBal = qtui::ToCp1251(TrimControls(*text));
}

void TForm1::ConsolMnuClick() {
  const DeviceRow* row = SelectedRow();
  if (row != nullptr && open_console) open_console(row->DeviceId);
}

void TForm1::AddDebugLine(const QString& line) { memo1_->appendPlainText(line); }

void TForm1::AddStartNote(const QString& note) {
  const QString before = start_notes_->text();
  // Notes build up, joined by "; ", and the label shows once the first note arrives.
  start_notes_->setText(before.isEmpty() ? note : before + "; " + note);
  start_notes_->setAccessibleName(start_notes_->text());
  start_notes_->show();
}

void TForm1::LogTimed(const QString& text) { AddDebugLine(TimeNow() + text); }

QString TForm1::BrokerAddress() const { return ip_broker_->currentText().trimmed(); }

// Takes the first selected row, or else the current index; it returns -1 for an empty table or no
// choice. Single selection means at most one row is selected.
int TForm1::SelectedRowIndex() const {
  if (table_.RowCount() == 0) return -1;
  const QModelIndex current = grid_view1_->selectionModel()->currentIndex();
  const auto selected = grid_view1_->selectionModel()->selectedRows();
  if (!selected.isEmpty()) return selected.front().row();
  return current.isValid() ? current.row() : -1;
}

const DeviceRow* TForm1::SelectedRow() const {
  const int r = SelectedRowIndex();
  // The pointer points into the table and goes stale if the table is rebuilt, so callers that wait
  // on a dialog find the row again by ID.
  return r >= 0 && r < table_.RowCount() ? &table_.Row(r) : nullptr;
}

void TForm1::SelectRow(int row) {
  if (row < 0 || row >= table_.RowCount()) return;
  // Both selection and current index are set, so SelectedRowIndex finds the row either way.
  grid_view1_->selectRow(row);
  grid_view1_->setCurrentIndex(table_.index(row, 0));
}

// --- waits and requests ------------------------------------------------------------------------

bool TForm1::Wait(const std::function<bool()>& done, int timeout_ms, Restart restart) {
  // Runs a nested event loop until done() holds, the program is ending or the timeout runs out.
  // With OnData or OnAnswer the timeout restarts on each data chunk or answer, so it measures
  // silence, not total time. The result is done() itself, so an ending program returns false
  // unless the condition already holds.
  qtui::EventPump pump(timeout_ms);
  const auto again = [&pump] { pump.Restart(); };
  QMetaObject::Connection restarts;
  if (restart == Restart::OnData) restarts = connect(&link_, &BrokerLink::DataArrived, this, again);
  if (restart == Restart::OnAnswer) restarts = connect(&reception_, &Reception::AnswerTaken, this, again);
  const auto over = [&] { return done() || Ending(); };
  if (!over()) pump.RunUntil([&](int) { return over(); });
  disconnect(restarts);
  return done();
}

// Waits the full ms while processing events; it returns early only when the program is ending.
void TForm1::Pause(int ms) {
  QCoreApplication::processEvents();
  Wait([] { return false; }, ms, Restart::Never);
}

// Holds the single request turn for one scope. When another request already holds it, Taken() is
// false and the destructor leaves the flag alone, so only the holder releases it.
class TForm1::RequestTurn {
 public:
  explicit RequestTurn(TForm1& w) : w_(w), taken_(!w.requesting_) {
    if (taken_) w_.SetRequesting(true);
  }
  ~RequestTurn() {
    if (taken_) w_.SetRequesting(false);
  }
  RequestTurn(const RequestTurn&) = delete;
  RequestTurn& operator=(const RequestTurn&) = delete;
  // False when another request holds the turn.
  bool Taken() const { return taken_; }

 private:
  TForm1& w_;
  bool taken_;
};

void TForm1::SetRequesting(bool on) {
  requesting_ = on;
  // The toolbar and two menu items are disabled while a request runs; the clock label is not,
  // which is why its handler answers with a busy message.
  tool_bar1_->setEnabled(!on);
  for (QAction* item : {disconnect_mnu_, n551_}) item->setEnabled(!on);
}

bool TForm1::Ending() const { return closed_ || qtui::StopSignals::Asked(); }

// Reuses an open link to the same address. Another address closes the link first and pauses 200
// ms, and the open is then waited for up to timeouts_.connect. If the program is ending during
// that wait, no dialog is shown and the result is whether the link came up.
bool TForm1::ConnectBroker() {
  if (Ending()) return false;
  const QString address = BrokerAddress();
  if (address.isEmpty()) {
    qtui::Dialogs().Error("Не введен IP адрес брокера", texts_[1]);
    return false;
  }
  if (link_.IsActive() && link_.Address() == address) {
    LogTimed(": Порт уже открыт");
    return true;
  }
  if (link_.IsActive()) {
    link_.Close();
    Pause(200);
  }
  link_.Open(address);
  if (!Wait([this] { return link_.IsActive(); }, timeouts_.connect, Restart::Never)) {
    if (Ending()) return link_.IsActive();
    LogTimed(": Таймаут открытия порта");
    qtui::Dialogs().Error(texts_[59], texts_[1]);
    link_.Close();
    return false;
  }
  LogTimed(": Порт открыт");
  Pause(200);
  return true;
}

bool TForm1::SendCommand(BrokerCommandCode code, std::uint32_t parameter, int pause_ms) {
  // Returns false without any message when another request holds the turn.
  RequestTurn turn(*this);
  return turn.Taken() && SendInTurn(code, parameter, pause_ms);
}

// The caller must already hold the turn.
bool TForm1::SendInTurn(BrokerCommandCode code, std::uint32_t parameter, int pause_ms) {
  if (!ConnectBroker()) return false;
  link_.SendCommand(code, parameter);
  Pause(pause_ms);
  return true;
}

void TForm1::N04Click(int tag) {
  SendCommand(BrokerCommandCode::SetDebugLevel, protocol::ByteSevenParameter(static_cast<std::uint8_t>(tag)),
              timeouts_.command_pause);
}

void TForm1::ToolButton8Click() {
  SendCommand(BrokerCommandCode::SetCheckHW, protocol::ByteSevenParameter(tool_button8_->isChecked() ? 1 : 0),
              timeouts_.command_pause);
}

void TForm1::ToolButton17Click(int tag) {
  SendCommand(static_cast<BrokerCommandCode>(tag), 0, timeouts_.command_pause);
}

void TForm1::DisconnectTARVMnuClick(int tag) {
  const DeviceRow* row = SelectedRow();
  if (row == nullptr) return;
  const std::uint32_t id = row->DeviceId;
  if (!SendCommand(static_cast<BrokerCommandCode>(tag), id, timeouts_.short_pause)) return;
  // Only a successful send of DisconnectDevice is followed by a fresh device list.
  if (tag == static_cast<int>(BrokerCommandCode::DisconnectDevice)) ReadStateTARVClick(0);
}

void TForm1::RxClock1MouseDown(Qt::KeyboardModifiers modifiers) {
  // Alt asks for the counters and Ctrl asks for a LimitException value; Alt wins when both are
  // held.
  const bool alt = modifiers & Qt::AltModifier, ctrl = modifiers & Qt::ControlModifier;
  if (!alt && !ctrl) return;
  if (memo1_->isHidden()) ShowDebugPane();
  // The clock is never disabled: a click while another request holds the turn is answered with a
  // message. The turn is taken before the value is asked, so no other request comes between what is
  // typed and its sending.
  RequestTurn turn(*this);
  if (!turn.Taken()) {
    qtui::Dialogs().Warning(kBusyText, texts_[2]);
    return;
  }
  if (alt) {
    SendInTurn(BrokerCommandCode::GetCounters, 0, timeouts_.command_pause);
    return;
  }
  // A cancelled dialog gives "40".
  const QString text = qtui::Dialogs().InputText("Ввод", "Введите новое значение LimitException:", "40").value_or("40");
  bool ok = false;
  const long long value = text.toLongLong(&ok);
  // Values from INT32_MIN to UINT32_MAX are accepted, and negatives wrap in the cast ("-1" becomes
  // 0xFFFFFFFF). Non-numbers and out-of-range values fall back to 40.
  const auto parameter = static_cast<std::uint32_t>(ok && value >= INT32_MIN && value <= UINT32_MAX ? value : 40);
  SendInTurn(BrokerCommandCode::SetLimitExcepts, parameter, timeouts_.command_pause);
}

// Tag 0 asks only for the device list, tag 1 for the list and then every device's extended
// statistics, and tag 2 for the selected device's statistics. The list request is tried up to four
// times, and each timeout closes the link so the next try reconnects.
void TForm1::ReadStateTARVClick(int tag) {
  RequestTurn turn(*this);
  if (!turn.Taken()) return;
  QCoreApplication::processEvents();
  bool answered = false;
  for (int attempt = 1; attempt <= 4 && !answered; ++attempt) {
    if (!reception_.ExtendedDebug) memo1_->clear();
    if (!ConnectBroker()) return;
    panels_.SetText(0, "Ждем.." + QString::number(attempt));
    if (tag == 2) {
      // Tag 2 sends no list request; it only needs an open link.
      answered = true;
      break;
    }
    reception_.ListPending = true;
    reception_.awaited = Reception::Awaited::List;
    LogTimed(": Отправлен запрос...");
    link_.SendCommand(BrokerCommandCode::ListDevices, 0);
    // The reply wait restarts its timeout on every data chunk.
    if (Wait([this] { return !reception_.ReplyAwaited(); }, timeouts_.reply, Restart::OnData)) {
      Pause(10);
      answered = true;
    } else if (!Ending()) {
      LogTimed(": Таймаут");
      panels_.SetText(0, "Таймаут");
      // Only the last of the four attempts shows an error dialog.
      if (attempt == 4) qtui::Dialogs().Error(texts_[13], texts_[1]);
      link_.Close();
    } else {
      // When the program is ending, the request stops with no message.
      return;
    }
  }
  reception_.awaited = Reception::Awaited::Nothing;
  QCoreApplication::processEvents();
  if (!answered) {
    // Cleared so a later list wait does not hang on a reply that never came.
    reception_.ListPending = false;
    return;
  }
  if (tag == 0) return;

  // The list can still be arriving after the reply; this wait is bounded by timeouts_.list.
  if (reception_.ListPending) Wait([this] { return !reception_.ListPending; }, timeouts_.list, Restart::Never);
  QCoreApplication::processEvents();

  std::uint32_t parameter = 0;
  std::set<std::uint32_t> asked;
  if (tag == 2) {
    const int r = SelectedRowIndex();
    // With no selection the request ends here, and the turn is released by the destructor.
    if (r < 0) return;
    DeviceRow& row = table_.Row(r);
    row.StatsText.clear();
    row.HasStats = false;
    parameter = row.DeviceId;
    asked.insert(parameter);
  } else {
    const std::uint32_t count = reception_.DeviceCount();
    if (count > kAskAbove &&
        !qtui::Dialogs().Question("Кол-во TARV на брокере превышает 200. Выполнение запроса расширенной статистике "
                                  "может привести к\n\rсбоям в работе брокера. Вы хотите выполнить запрос?",
                                  "Внимание"))
      return;
    if (count > 0) {
      for (int r = 0; r < table_.RowCount(); ++r) {
        table_.Row(r).StatsText.clear();
        table_.Row(r).HasStats = false;
        if (table_.Row(r).DeviceId != 0) asked.insert(table_.Row(r).DeviceId);  // 0: a row no part filled
      }
      // Outside admin mode a full-statistics request locks its button for timeouts_.lockout;
      // Timer2Timer then enables it again.
      if (!admin_mode_) {
        read_state_tarv_->setEnabled(false);
        timer1_is_lockout_ = true;
        timer1_.start(timeouts_.lockout);
      }
    }
  }
  table_.Repaint();
  // The turn lasts until every device asked has answered, or none has for the wait of an answer.
  const std::size_t asking = asked.size();
  // The answered count shown is asking minus what is left in AnswersAwaited.
  reception_.awaited = asked.empty() ? Reception::Awaited::Nothing : Reception::Awaited::Answers;
  reception_.AnswersAwaited = std::move(asked);
  // The wait for all devices shows in panel 2 how far it is.
  const bool progress = tag == 1 && asking > 0;
  using std::chrono::milliseconds;
  QElapsedTimer waited;
  waited.start();
  milliseconds last_answer(0);
  // The lambdas capture locals by reference. The answer connection is cut and the tick timer
  // stopped before they go out of scope.
  const auto show_progress = [&](bool over) {
    panels_.SetText(2, AnswerWaitText({asking - reception_.AnswersAwaited.size(), asking,
                                       milliseconds(waited.elapsed()), last_answer, milliseconds(timeouts_.answer),
                                       over}));
  };
  QMetaObject::Connection answers;
  QTimer ticks;
  if (progress) {
    show_progress(false);
    answers = connect(&reception_, &Reception::AnswerTaken, this, [&] {
      last_answer = milliseconds(waited.elapsed());
      show_progress(false);
    });
    connect(&ticks, &QTimer::timeout, &ticks, [&] { show_progress(false); });
    ticks.start(kWaitTextTickMs);
  }
  // The wait runs only if the send succeeded. It also ends if the link drops, and each answer
  // restarts its timeout.
  if (link_.SendCommand(BrokerCommandCode::ExStat, parameter))
    Wait([this] { return !reception_.ReplyAwaited() || !link_.IsActive(); }, timeouts_.answer, Restart::OnAnswer);
  disconnect(answers);
  ticks.stop();
  // The final text is drawn with over set, whatever the outcome.
  if (progress) show_progress(true);
  // Reset so that data arriving late is not counted as an awaited answer.
  reception_.awaited = Reception::Awaited::Nothing;
  reception_.AnswersAwaited.clear();
  QCoreApplication::processEvents();
}

// One statistics request with a single attempt; on timeout the link is closed.
void TForm1::ToolButton14Click() {
  RequestTurn turn(*this);
  if (!turn.Taken()) return;
  if (!reception_.ExtendedDebug) memo1_->clear();
  if (!ConnectBroker()) return;
  reception_.awaited = Reception::Awaited::Stats;
  LogTimed(": Отправлен запрос");
  QCoreApplication::processEvents();
  link_.SendCommand(BrokerCommandCode::GetStats, 0);
  if (Wait([this] { return !reception_.ReplyAwaited(); }, timeouts_.reply, Restart::OnData)) {
    Pause(10);
  } else if (!Ending()) {
    LogTimed(": Таймаут");
    panels_.SetText(0, "Таймаут");
    link_.Close();
  }
  reception_.awaited = Reception::Awaited::Nothing;
}

void TForm1::Timer1Timer() {
  timer1_.stop();
  // The start-up request never overrides a running one; it retries after the same delay.
  if (requesting_) {  // the start-up request waits its turn
    timer1_.start(timeouts_.start);
    return;
  }
  // The timer's role is switched before the list request, so its next timeout runs Timer2Timer.
  timer1_is_lockout_ = true;
  ReadStateTARVClick(0);
}

void TForm1::Timer2Timer() {
  timer1_.stop();
  read_state_tarv_->setEnabled(true);
}

// --- table -------------------------------------------------------------------------------------

void TForm1::GridView1HeaderClick(int column) {
  // Sorting is skipped on an empty table.
  if (table_.RowCount() > 0) table_.Sort(column);
}

void TForm1::GridView1DblClick() {
  const DeviceRow* row = SelectedRow();
  if (row == nullptr) return;
  const std::uint32_t id = row->DeviceId;
  TForm2 dialog(texts_, this);
  dialog.Fill(id, row->FactorySerial, qtui::FromCp1251(table_.DirectoryAddress(*row)));
  if (dialog.exec() != QDialog::Accepted) return;
  // The list may have been rebuilt while the dialog was open: the row is found again.
  const int r = table_.IndexOf(id);
  // The directory entry is taken from the row found again; if the row is gone, it is the first
  // directory entry with this ID, and -1 means a new entry is appended.
  std::int32_t entry = r >= 0 ? table_.Row(r).DirectoryIndex : directory_.FirstIndexOf(id);
  const std::uint32_t serial = dialog.Serial();
  std::string address = qtui::ToCp1251(dialog.Address());
  if (entry < 0) entry = directory_.Append({id, serial, std::move(address)});
  else directory_.Update(static_cast<std::size_t>(entry), serial, std::move(address));
  if (r >= 0) table_.Row(r).DirectoryIndex = entry;
  const QString path = ProgramFile("tarv.db");
  // The directory is saved to tarv.db right after each edit.
  if (const int error = directory_.Save(path.toStdString()); error != 0)
    qtui::Dialogs().Error(FileCreateError(path, error), texts_[1]);
  table_.Repaint();
}

void TForm1::N1Click(int tag) {
  if (table_.RowCount() == 0) return;
  // For example, tag 10 exports only the critical rows (10 > 7) to a chosen file (10 & 7 = 2).
  const QString text = table_.ExportText(tag > 7);
  const int target = tag & 7;
  if (target == 0) {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text);
    return;
  }
  QString path = ProgramFile("statist.csv");
  if (target == 2) {
    qtui::FileDialog d;
    d.title = ExportItem(tag)->text().trimmed();
    d.folder = folder_;
    d.file_name = "statist.csv";
    d.filter = "CSV (*.csv);;Все файлы (*)";
    d.default_suffix = "csv";
    d.must_exist = false;
    path = qtui::Dialogs().SaveFileName(d);
    if (path.isEmpty()) return;
  }
  // The file is written atomically in cp1251 with a trailing CRLF.
  if (const int error = platform::WriteFileAtomically(path.toStdString(), qtui::ToCp1251(text + "\r\n")); error != 0)
    qtui::Dialogs().Error(FileCreateError(path, error), texts_[1]);
}

void TForm1::N6Click() {
  const int r = SelectedRowIndex();
  // Copies the selected row as one exported line; with no selection nothing happens.
  if (r >= 0) QGuiApplication::clipboard()->setText(table_.ExportLine(r));
}

void TForm1::ID1Click(int tag) {
  if (table_.RowCount() == 0) return;
  if (tag == 0) {
    if (const DeviceRow* row = SelectedRow()) QGuiApplication::clipboard()->setText(QString::number(row->DeviceId));
    return;
  }
  QString ids;
  // Every ID is followed by CRLF, the last one included.
  for (int r = 0; r < table_.RowCount(); ++r) ids += QString::number(table_.Row(r).DeviceId) + "\r\n";
  QGuiApplication::clipboard()->setText(ids);
}

void TForm1::ToolButton4Click() {
  // Invalid text or an ID the table does not show changes nothing.
  const std::optional<std::uint32_t> id = DeviceIdOf(spin_edit1_->text());
  if (!id) return;
  const int r = table_.IndexOf(*id);
  if (r >= 0) SelectRow(r);
}

}  // namespace tarv::quelm
