/*
 * Builds the main window around the core, wires each button, menu item and core signal, and keeps
 * the controls in step with the core's state. The constructor builds the tool bar, menus, work
 * area, log area and status bar, then connects the core. UpdateButtons runs whenever the core
 * reports a state change or the selection moves. The inspector model's code is the one selection
 * shared by the tree, the inspector and the delete action. The first show restores settings and
 * loads the list; a close asks, saves if wanted, stores settings and emits Closed.
 */
#include "redirector/windows/main_form.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/qt/installed_dialogs.h"
#include "redirector/core/debug_output.h"
#include "redirector/core/file_error.h"
#include "redirector/core/redirector.h"
#include "redirector/windows/image_list.h"

namespace tarv::telvo {

TFormMain::TFormMain(Redirector& core, QWidget* parent)
    : QMainWindow(parent), core_(core), inspector_model_(core) {
  setObjectName("FormMain");
  setWindowTitle(kMainCaption);
  resize(620, 440);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The tool bar is built before the menus because the delete menu item connects to the delete
  // button's action, which must already exist.
  BuildToolBar();
  BuildMenus();
  auto* central = new QSplitter(Qt::Vertical, this);
  central->setObjectName("LogSplitter");
  central->addWidget(BuildWorkArea());
  central->addWidget(BuildLogArea());
  // The work area takes any extra height, while the log starts at 107 of the 440 pixels, leaving
  // 333 for the inspector and tree.
  central->setStretchFactor(0, 1);
  central->setSizes({440 - 107, 107});
  setCentralWidget(central);
  // The status panels must exist before SetText is called on them further down.
  BuildStatusBar();

  // FormCreate.
  BuildStorage();
  core_.Broker() = TBroker{"127.0.0.1", 10002, 0};
  inspector_model_.SetRowCount(3);
  tray_.Show();
  connect(&tray_, &TrayIcon::Clicked, this, &TFormMain::ToggleMainWindow);
  connect(tray_.mClose(), &QAction::triggered, this, &QWidget::close);
  // Every 3 seconds the timer calls ApplicationEvents1Idle, which repaints the inspector only
  // while the window is visible and the redirector runs.
  refresh_.setInterval(3000);
  connect(&refresh_, &QTimer::timeout, this, &TFormMain::ApplicationEvents1Idle);
  refresh_.start();
  // The core's signals are connected before the tree and buttons are first filled, so every later
  // change reaches them.
  ConnectCore();
  // Panel 1 shows "*" while the list has unsaved changes and a blank otherwise.
  panels_.SetText(1, core_.Modified() ? "*" : " ");
  RebuildTree();
  UpdateButtons();

  create_port_ = std::make_unique<TFormCreatePort>(this);
  progress_ = std::make_unique<TPForm>(this);
  // The known lists load before the settings window is built from them, so it starts with their
  // contents.
  core_.LoadKnownLists();
  settings_ = std::make_unique<TSettingsForm>(core_.Known(), this);
  // The core drives the progress window only through these four signals.
  connect(&core_, &Redirector::ShowProgress, progress_.get(), &TPForm::ShowProgress);
  connect(&core_, &Redirector::SetProgressMax, progress_.get(), &TPForm::SetProgressMax);
  connect(&core_, &Redirector::SetProgressPos, progress_.get(), &TPForm::SetProgressPos);
  connect(&core_, &Redirector::CloseProgress, progress_.get(), &TPForm::CloseProgress);
  connect(&core_, &Redirector::KnownListsChanged, settings_.get(), &TSettingsForm::Refresh);
  connect(&inspector_model_, &InspectorModel::KnownListsEdited, settings_.get(), &TSettingsForm::Refresh);
}

TFormMain::~TFormMain() {
  // The core's connections to this window are cut first, so nothing Shutdown emits reaches the
  // slots of a window being destroyed.
  disconnect(&core_, nullptr, this, nullptr);
  core_.Shutdown();
  // The secondary windows are destroyed in the reverse of their creation order, settings first.
  settings_.reset();
  progress_.reset();
  create_port_.reset();
}

// The settings file sits in the list folder; for example, a folder "/data/lists" gives
// "/data/lists/Telvo.ini".
QString TFormMain::SettingsPath() const { return core_.ListFolder() + "/Telvo.ini"; }

void TFormMain::BuildToolBar() {
  QToolBar* bar = addToolBar("ToolBar1");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  // Each button's action text is its hint with the line breaks removed, while the tool tip keeps
  // them; the tool button widget gets the same object name and the flat text as its accessible
  // name.
  const auto button = [&](const char* name, int image, const QString& hint) {
    QAction* a = bar->addAction(ImageList1(style(), image), QString(hint).replace('\n', ""));
    a->setObjectName(name);
    a->setToolTip(hint);
    if (QWidget* w = bar->widgetForAction(a)) {
      w->setObjectName(name);
      w->setAccessibleName(a->text());
    }
    return a;
  };
  new_btn_ = button("NewPortsListBtn", 13, "Создать  новый список \nвиртуальных портов");
  load_btn_ = button("LoadPortsListBtn", 6, "Загрузить список \nвиртуальных портов");
  save_btn_ = button("SavePortsListBtn", 4, "Сохранить список \nвиртуальных портов");
  bar->addSeparator();
  start_btn_ = button("StartBtn", 10, "Запустить редиректор");
  stop_btn_ = button("StopBtn", 9, "Остановить редиректор");
  bar->addSeparator();
  add_btn_ = button("AddBtn", 7, "Добавить новый виртуальный порт");
  del_btn_ = button("DelBtn", 8, "Удалить текущий виртуальный порт");
  bar->addSeparator();
  about_btn_ = button("ToolButton13", 11, "О программе");
  bar->addSeparator();
  exit_btn_ = button("ToolButton15", 12, "Выход");

  // New and load pass true, and delete passes the selected port's list index, which is the
  // selection code minus kFirstPortCode.
  connect(new_btn_, &QAction::triggered, &core_, [this] { core_.NewPortsListBtnClick(true); });
  connect(load_btn_, &QAction::triggered, &core_, [this] { core_.LoadPortsListBtnClick(true); });
  connect(save_btn_, &QAction::triggered, &core_, &Redirector::SavePortsListBtnClick);
  connect(start_btn_, &QAction::triggered, &core_, &Redirector::StartBtnClick);
  connect(stop_btn_, &QAction::triggered, &core_, &Redirector::StopBtnClick);
  connect(add_btn_, &QAction::triggered, this, &TFormMain::AddBtnClick);
  connect(del_btn_, &QAction::triggered, &core_, [this] { core_.DelBtnClick(Selection() - kFirstPortCode); });
  connect(about_btn_, &QAction::triggered, this, &TFormMain::ToolButton13Click);
  connect(exit_btn_, &QAction::triggered, this, &QWidget::close);
}

void TFormMain::BuildMenus() {
  const auto item = [this](QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    return a;
  };
  QMenu* file = menuBar()->addMenu("Файл");
  file->setObjectName("FileMnu");
  connect(item(file, "NewListMnu", "Новый"), &QAction::triggered, &core_, [this] { core_.NewPortsListBtnClick(true); });
  file->addSeparator();
  connect(item(file, "LoadListMnu", "Загрузить"), &QAction::triggered, &core_,
          [this] { core_.LoadPortsListBtnClick(true); });
  connect(item(file, "SaveListMnu", "Сохранить"), &QAction::triggered, &core_, &Redirector::SaveListMnuClick);
  connect(item(file, "SaveAsListMnu", "Сохранить как..."), &QAction::triggered, &core_,
          &Redirector::SaveAsListMnuClick);
  file->addSeparator();
  connect(item(file, "ExitMnu", "Выход"), &QAction::triggered, this, &QWidget::close);

  QMenu* port = menuBar()->addMenu("Порт");
  port->setObjectName("PortMnu");
  connect(item(port, "AddPortMnu", "Создать порт"), &QAction::triggered, this, &TFormMain::AddBtnClick);
  del_mnu_ = item(port, "DelPortMnu", "Удалить порт");
  // The delete menu item triggers the delete button's action, so both run the same handler;
  // UpdateButtons copies the button's enabled state onto it.
  connect(del_mnu_, &QAction::triggered, del_btn_, &QAction::trigger);

  QMenu* help = menuBar()->addMenu("Справка");
  help->setObjectName("HelpMnu");
  connect(item(help, "N2", "О программе"), &QAction::triggered, this, &TFormMain::ToolButton13Click);
}

// Matches on visible texts: the first top-level menu with that text and a submenu, then the first
// item in it with the given text; returns nullptr when either is missing.
QAction* TFormMain::MenuItem(const QString& menu, const QString& item) const {
  for (QAction* m : menuBar()->actions()) {
    if (m->text() != menu || !m->menu()) continue;
    for (QAction* a : m->menu()->actions())
      if (a->text() == item) return a;
  }
  return nullptr;
}

QWidget* TFormMain::BuildWorkArea() {
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("WorkSplitter");

  auto* left = new QWidget(split);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  label2_ = new QLabel("Qor Брокер", left);
  label2_->setObjectName("Label2");
  inspector_ = new InspectorView(inspector_model_, left);
  inspector_->setAccessibleName(label2_->text());
  left_layout->addWidget(label2_);
  left_layout->addWidget(inspector_);
  // The caption above the inspector and the inspector's accessible name both follow the selected
  // node's title.
  connect(&inspector_model_, &InspectorModel::TitleChanged, this, [this](const QString& title) {
    label2_->setText(title);
    inspector_->setAccessibleName(title);
  });
  // An edited comment renames only that tree node, with no rebuild; a code without a node is
  // ignored.
  connect(&inspector_model_, &InspectorModel::NodeTextEdited, this, [this](int code, const QString& text) {
    if (QTreeWidgetItem* node = tree_->NodeOf(code)) node->setText(0, text);
  });

  auto* right = new QWidget(split);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  label1_ = new QLabel("Проводник", right);
  label1_->setObjectName("Label1");
  label1_->setAccessibleName("Проводник");
  QFont bold = label1_->font();
  bold.setBold(true);
  label1_->setFont(bold);
  label1_->setCursor(Qt::PointingHandCursor);
  // A label has no click signal, so eventFilter catches its left-button release and opens the
  // settings window.
  label1_->installEventFilter(this);
  tree_ = new PortTree(right);
  right_layout->addWidget(label1_);
  right_layout->addWidget(tree_);
  // Both a click and a change of current item, including one made by keyboard, select the node;
  // the rebuild guard in TreeView1Click keeps clear() from counting as a selection.
  connect(tree_, &QTreeWidget::itemClicked, this, &TFormMain::TreeView1Click);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &TFormMain::TreeView1Click);

  split->addWidget(left);
  split->addWidget(right);
  // The tree side takes any extra width; the inspector starts 202 pixels wide and the tree 418.
  split->setStretchFactor(1, 1);
  split->setSizes({202, 620 - 202});
  return split;
}

QWidget* TFormMain::BuildLogArea() {
  auto* area = new QWidget(this);
  area->setObjectName("LogArea");
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  const auto check = [area](const char* name, const QString& text, bool checked) {
    auto* box = new QCheckBox(text, area);
    box->setObjectName(name);
    box->setAccessibleName(text);
    box->setChecked(checked);
    return box;
  };
  work_log_ = check("CheckBox1", "Протокол работы", true);
  exchange_log_ = check("Protocol2Log", "Протокол обмена", false);
  scroll_ = check("ScrollBox", "Скроллинг", true);
  row->addWidget(work_log_);
  row->addWidget(exchange_log_);
  row->addWidget(scroll_);
  row->addStretch();
  memo_ = new MemoLog(area);
  layout->addLayout(row);
  layout->addWidget(memo_);
  // Unchecking the work log also disables and unchecks the exchange log through CheckBox1Click;
  // the exchange log box sets the core's exchange logging directly.
  connect(work_log_, &QCheckBox::toggled, this, &TFormMain::CheckBox1Click);
  connect(exchange_log_, &QCheckBox::toggled, &core_, &Redirector::SetExchangeLog);
  return area;
}

void TFormMain::BuildStatusBar() {
  // Three fixed panels, 400, 11 and 50 pixels wide: panel 0 shows the last log text and panel 1
  // the modified mark.
  panels_ = qtui::StatusPanels(statusBar(), {400, 11, 50}, qtui::StatusPanels::Sizing::kFixed);
}

void TFormMain::BuildStorage() {
  // Both file names are held by the core, so storage reads and writes them through these getters
  // and setters, which always report success.
  storage_.Add("OpenDialog1_FileName", [this] { return core_.OpenFileName(); },
               [this](const QString& t) {
                 core_.SetOpenFileName(t);
                 return true;
               });
  storage_.Add("SaveDialog1_FileName", [this] { return core_.SaveFileName(); },
               [this](const QString& t) {
                 core_.SetSaveFileName(t);
                 return true;
               });
  // The exchange log box is stored both checked and enabled, because CheckBox1Click can disable
  // it.
  storage_.AddChecked(exchange_log_);
  storage_.AddChecked(work_log_);
  storage_.AddEnabled(exchange_log_);
  storage_.AddChecked(scroll_);
}

void TFormMain::ConnectCore() {
  connect(&core_, &Redirector::Log, this, &TFormMain::AddLog);
  connect(&core_, &Redirector::StateChanged, this, &TFormMain::UpdateButtons);
  connect(&core_, &Redirector::ModifiedChanged, this,
          [this](bool modified) { panels_.SetText(1, modified ? "*" : " "); });
  connect(&core_, &Redirector::ListChanged, this, &TFormMain::RebuildTree);
  // A selection reset clears the inspector's code and rows and reruns UpdateButtons, so delete is
  // disabled.
  connect(&core_, &Redirector::SelectionReset, this, [this] {
    inspector_model_.SetCode(kNoNode);
    inspector_model_.SetRowCount(0);
    UpdateButtons();
  });
}

void TFormMain::UpdateButtons() {
  const bool running = core_.Running();
  const bool edit = core_.EditAllowed();
  // Start and stop are mutually exclusive by the running state; add, new and load follow
  // EditAllowed.
  start_btn_->setEnabled(!running);
  stop_btn_->setEnabled(running);
  add_btn_->setEnabled(edit);
  new_btn_->setEnabled(edit);
  load_btn_->setEnabled(edit);
  // Delete needs edit permission, at least one port and a selection code at or above
  // kFirstPortCode.
  del_btn_->setEnabled(edit && core_.Count() > 0 && Selection() >= kFirstPortCode);
  del_mnu_->setEnabled(del_btn_->isEnabled());
  inspector_model_.SetEditing(edit);
  // The tray icon animates only while the redirector runs.
  tray_.SetAnimated(running);
}

void TFormMain::AddLog(const QString& text) {
  // The status panel shows every message, even when the work log is off.
  panels_.SetText(0, text);
  if (!work_log_->isChecked()) return;
  // A logged line reads like "14:05:09 - text"; with scrolling off, the view stays where it was.
  memo_->AddLine(QTime::currentTime().toString("hh:mm:ss") + " - " + text, scroll_->isChecked());
}

void TFormMain::CheckBox1Click() {
  if (work_log_->isChecked()) {
    // Turning the work log back on only re-enables the exchange log; it stays unchecked until
    // ticked again.
    exchange_log_->setEnabled(true);
  } else {
    exchange_log_->setEnabled(false);
    exchange_log_->setChecked(false);
  }
}

void TFormMain::Label1Click() {
  // The refresh comes first so a reopened window shows the current known lists; raise brings a
  // window that is already open to the front.
  settings_->Refresh();
  settings_->show();
  settings_->raise();
}

void TFormMain::ToolButton13Click() {
  qtui::Dialogs().Information("Telvo - Редиректор виртуальных портов\nQor\nВерсия 1.0 от 16.12.2026",
                              "О программе");
}

// A tray click hides a visible window and otherwise restores, raises and focuses it.
void TFormMain::ToggleMainWindow() {
  if (isVisible()) {
    hide();
  } else {
    showNormal();
    raise();
    activateWindow();
  }
}

void TFormMain::RebuildTree() {
  rebuilding_ = true;  // the tree's clear is no click: the selection code stays
  tree_->RebuildTree(core_.Items());
  rebuilding_ = false;
}

void TFormMain::TreeView1Click() {
  // Ignores the null current-item changes that clear() sends during a rebuild.
  if (rebuilding_) return;
  QTreeWidgetItem* node = tree_->currentItem();
  // With no node, the code becomes none but the row count stays; the cells then come back empty
  // because the code is none.
  if (!node) {
    inspector_model_.SetCode(kNoNode);
    UpdateButtons();
    return;
  }
  const int code = PortTree::CodeOf(node);
  inspector_model_.SetCode(code);
  // The row count follows the node kind: 3 for the broker, 1 for the ports node and kPortRows for
  // a port.
  inspector_model_.SetRowCount(InspectorModel::RowsOf(code));
  UpdateButtons();
}

void TFormMain::AddBtnClick() {
  TFormCreatePort& d = *create_port_;
  if (d.exec() != QDialog::Accepted) return;
  PortParams p;
  // The name joins "COM" and the spin box's text; for example, a spin box showing 5 gives "COM5".
  p.Name = "COM" + d.COMPort()->text();
  p.hardware_id = static_cast<std::uint32_t>(d.hardware_id()->value());
  p.Comment = d.CommentEdt()->text();
  p.Port = static_cast<std::uint16_t>(d.Port()->value());
  p.IP = d.IPAddr()->text();
  // Port kind item 0 is the broker kind; any other index counts as the socket kind.
  p.IsBroker = d.TypeVPIndex() == 0;
  // An unselected list arrives here as 255.
  p.BaudRate = TFormCreatePort::ItemIndexByte(d.BautRate());
  p.TARVPort = TFormCreatePort::ItemIndexByte(d.TARVPort());
  core_.AddBtnClick(p);
}

void TFormMain::ApplicationEvents1Idle() {
  // Only live port values change over time, so the repaint is skipped while the window is hidden
  // or the redirector is stopped.
  if (isVisible() && core_.Running()) inspector_model_.Repaint();
}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show restores settings and loads the list; later shows, from the tray for
  // example, do nothing more.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TFormMain::FormShow() {
  // Storage is restored before the list load, so the stored file names are already in the core; a
  // read error is written to the log.
  if (const int error = storage_.RestoreFrom(SettingsPath()); error != 0) AddLog(FileError(SettingsPath(), error));
  core_.LoadPortsListBtnClick(false);
  core_.ConnectOpenedPorts();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // After EndWithoutQuestions has run, a close passes without questions.
  if (closed_) return event->accept();
  qtui::UserDialogs& dialogs = qtui::Dialogs();
  // Answering no to the first question keeps the program running.
  if (!dialogs.Question("Вы действительно хотите завершить работу приложения?")) return event->ignore();
  if (core_.Modified() && dialogs.Question("Были произведены изменения, Сохранить?")) {
    core_.SavePortsListBtnClick();
    // If the changes are still unsaved after the save, the close is cancelled so they aren't lost.
    if (core_.Modified()) return event->ignore();
  }
  // Ports are disconnected only on a confirmed close; EndWithoutQuestions on its own does not
  // disconnect them.
  core_.DisconnectOpenedPorts();
  EndWithoutQuestions();
  event->accept();
}

void TFormMain::EndWithoutQuestions() {
  // Runs once; closed_ also lets closeEvent accept at once afterwards.
  if (closed_) return;
  closed_ = true;
  // The window goes: the failure is left on standard error.
  if (const int error = storage_.SaveTo(SettingsPath()); error != 0)
    DebugOutput("Telvo: " + FileError(SettingsPath(), error));
  // The windows are hidden, not deleted; whoever handles Closed ends the program.
  hide();
  settings_->hide();
  emit Closed();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label1_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label1Click();
    // Returning true consumes the release, so the label itself sees no click.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tarv::telvo
