/*
 * Builds the main window: a tool bar, a status bar with three text panels and a hidden progress
 * bar, and a tab widget with its tab bar hidden that holds nine pages. The five wizard pages sit
 * in scroll areas, and the four tool-page containers are filled by ToolPages. The constructor
 * wires the start page's timeout and repeat fields into the link, and the link's status and port
 * state into the panels and buttons. The guard's busy changes feed SessionBusyChanged. A close
 * asked for while the guard is busy is put off: the session is stopped, and the window closes once
 * the guard reports idle. Form storage is built and restored on the first show, and saved on close
 * only if it was restored.
 */
#include "configurator/windows/main_window.h"

#include <QScreen>
#include <QScrollArea>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <cstdio>

#include "configurator/core/port_buttons.h"
#include "configurator/windows/broker_page.h"
#include "configurator/windows/common_page.h"
#include "configurator/windows/contact_page.h"
#include "configurator/windows/control_binding.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/start_page.h"
#include "configurator/windows/tool_pages.h"
#include "platform/program_folder.h"
#include "platform/qt/core/system_error_text.h"
#include "platform/qt/cp1251_input.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::balvik {
namespace {

// Index into config_ whose edit value the start page's CSD-E client choice resets to "0".
constexpr int kCallGateParam = 106;

struct PageName {
  const char* name;
  const char* caption;
};
// Indexed by Page. The name becomes the page's object name and the caption becomes the tab text,
// which ShowLabel17 puts into Label17 because the tab bar is hidden. The start page's caption is
// empty, so Label17 is empty there.
constexpr PageName kPages[MainWindow::kPageCount] = {
    {"tsStartPage", ""},
    {"tsCOMMONPage", "Общие параметры"},
    {"tsQorBrokerPage", "Параметры \"Qor Брокер\""},
    {"tsPortsPage", "Настройки портов TARV5"},
    {"tsDrySwitchesPage", "Конфигурирование сухих контактов"},
    {"tsSaveParamPage", "Сохранение данных в прибор"},
    {"tsEventsJournalPage", "Журнал событий TARV5"},
    {"tsViewStateTARVPage", "Просмтор текущего состояния TARV"},
    {"tsViewCSQTARVPage", "Просмотр уровня сигнала"},
};

}  // namespace

// terminal_ gets link_, which is declared before it and so is already constructed.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), terminal_(link_) {
  setObjectName("Form1");
  setWindowTitle("Настройка TARV-5. Версия 4.19.06.17 от 17.06.2019");
  setMinimumSize(630, 481);
  // boundedTo takes the smaller of each dimension. For example, an available area of 1366x728
  // gives 820x728, while the 630x481 minimum still holds.
  resize(QSize(820, 900).boundedTo(screen()->availableSize()));
  // The trailing "/" lets Balvik.key and Balvik.ini be appended directly.
  program_folder_ = QString::fromStdString(platform::ProgramFolder("Balvik")) + "/";
  protector_ = platform::ProtectedText((program_folder_ + "Balvik.key").toStdString());
  BuildToolBar();
  BuildStatusBar();
  BuildPages();
  binding_ = std::make_unique<ControlBinding>(*this);
  BuildToolPages();

  // valueChanged reports only later edits, so the link takes the fields' current values here
  // first.
  link_.SetTimeoutMs(start_->TimeOutEdt->value());
  link_.SetAttempts(start_->RepeatEdt->value());
  connect(start_->TimeOutEdt, &QSpinBox::valueChanged, &link_, &ConsoleLink::SetTimeoutMs);
  connect(start_->RepeatEdt, &QSpinBox::valueChanged, &link_, &ConsoleLink::SetAttempts);
  connect(&link_, &ConsoleLink::StatusText, this, &MainWindow::SetStatusText);
  connect(&link_, &ConsoleLink::PortStateChanged, this, &MainWindow::UpdatePortButtons);
  connect(&guard_, &SessionGuard::BusyChanged, this, &MainWindow::SessionBusyChanged);
  // Closing the terminal itself unchecks its button, keeping the button in step with the window.
  connect(&terminal_, &TerminalWindow::Closed, this, [this] { terminal_view_->setChecked(false); });
  connect(start_, &StartPage::ModelTARVRBClick, this, &MainWindow::ModelTARVRBClick);
  connect(start_, &StartPage::StartPageGClientClick, this, &MainWindow::StartPageGClientClick);
  connect(start_, &StartPage::StartPageGCsdEClientClick, this,
          [this] { config_[kCallGateParam].EditValue = std::string(1, '0'); });
  connect(start_->rgVerTARV, &RadioGroup::Click, this, &MainWindow::ApplyFirmwareVersion);
  connect(common_, &CommonPage::ProshivkChange, this, &MainWindow::ApplyFirmwareVersion);
  connect(ports_->rgModemWorkMode, &RadioGroup::Click, ports_, &PortsPage::rgModemWorkModeClick);
  connect(ports_->rgEthernetWorkMode, &RadioGroup::Click, ports_, &PortsPage::rgEthernetWorkModeClick);
  connect(start_->N20, &QAction::triggered, this, [this] { terminal_view_->setChecked(true); });
  connect(next_, &QPushButton::clicked, this, &MainWindow::NextBtnClick);
  connect(pred_, &QPushButton::clicked, this, &MainWindow::PredBtnClick);
  // Sets the first enable state before any port signal arrives.
  UpdatePortButtons();
  qtui::RefuseOutsideCp1251(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildToolBar() {
  QToolBar* bar = addToolBar("ToolBar1");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  // Names both the action and its tool button, when the bar has one, so either can be found by
  // object name. The hint serves as text, tool tip and accessible name.
  const auto action = [&](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
    QAction* a = bar->addAction(style()->standardIcon(icon), hint);
    a->setObjectName(name);
    a->setToolTip(hint);
    if (QWidget* w = bar->widgetForAction(a)) {
      w->setObjectName(name);
      w->setAccessibleName(hint);
    }
    return a;
  };
  port_open_ = action("PortOpenBtn", QStyle::SP_DialogOpenButton, "Открыть порт");
  port_close_ = action("PortCloseBtn", QStyle::SP_DialogCloseButton, "Закрыть порт");
  terminal_view_ = action("TerminalViewBtn", QStyle::SP_FileDialogDetailedView, "Просмотр протокола обмена с TARV5");
  // Checkable, so its toggled signal shows and hides the terminal window.
  terminal_view_->setCheckable(true);
  about_ = action("AboutBtn", QStyle::SP_MessageBoxInformation, "О программе");
  exit_ = action("ExitBtn", QStyle::SP_DialogCancelButton, "Выход");
  connect(port_open_, &QAction::triggered, this, &MainWindow::OpenComPort);
  connect(port_close_, &QAction::triggered, &link_, &ConsoleLink::ClosePort);
  connect(terminal_view_, &QAction::toggled, this, [this](bool down) { terminal_.setVisible(down); });
  connect(about_, &QAction::triggered, this,
          [] { qtui::Dialogs().Information("Настройка контроллера TARV-5\n\rВерсия 4.19.06.17"); });
  connect(exit_, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::BuildStatusBar() {
  // Panels 0..2 have fixed widths of 190, 200 and 250. The session code writes its status into
  // panel 2.
  panels_ = qtui::StatusPanels(statusBar(), {190, 200, 250}, qtui::StatusPanels::Sizing::kFixed);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("RbProgressBar1");
  progress_->setAccessibleName("Ход операции");
  progress_->hide();
  // Stretch 1 lets the bar take the rest of the status bar while ShowProgress has it shown.
  statusBar()->addWidget(progress_, 1);
}

void MainWindow::BuildPages() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  panel2_ = new QWidget(central);
  panel2_->setObjectName("Panel2");
  auto* panel2 = new QHBoxLayout(panel2_);
  type_label_ = new QLabel(panel2_);
  type_label_->setObjectName("TypeTarvLabel");
  QFont big = type_label_->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 6);
  type_label_->setFont(big);
  label17_ = new QLabel(panel2_);
  label17_->setObjectName("Label17");
  panel2->addWidget(type_label_);
  panel2->addWidget(label17_, 1);
  layout->addWidget(panel2_);

  page_control_ = new QTabWidget(central);
  page_control_->setObjectName("PageControl1");
  // With the tabs hidden, the page changes only through ShowPage.
  page_control_->tabBar()->hide();
  start_ = new StartPage;
  common_ = new CommonPage;
  broker_ = new BrokerPage;
  ports_ = new PortsPage;
  contacts_ = new ContactPage;
  QWidget* wizard_pages[] = {start_, common_, broker_, ports_, contacts_};
  for (int p = 0; p < kPageCount; ++p) {
    // Indices 0..4 take the wizard pages in enum order; 5..8 get empty containers.
    QWidget* page = p < kSaveParamPage ? wizard_pages[p] : new QWidget;
    page->setObjectName(kPages[p].name);
    pages_[p] = page;
    if (p >= kSaveParamPage) {
      // The tool pages fit the view: their grids and texts scroll inside them.
      new QVBoxLayout(page);
      page_control_->addTab(page, kPages[p].caption);
      continue;
    }
    // A wizard page taller than a small screen scrolls on its own instead of being squeezed, and
    // leaves the other pages the height of the view.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    page_control_->addTab(scroll, kPages[p].caption);
  }
  layout->addWidget(page_control_, 1);
  // Made with the save page's container as parent, with its first item selected.
  active_profile_ = new RadioGroup("Активный профиль", {"1", "2", "3", "4"}, 4, PageWidget(kSaveParamPage));
  active_profile_->setObjectName("ActiveProfileGrp");
  active_profile_->SetItemIndex(0);
  PageLayout(kSaveParamPage)->addWidget(active_profile_);

  auto* panel1 = new QWidget(central);
  panel1->setObjectName("Panel1");
  auto* buttons = new QHBoxLayout(panel1);
  pred_ = new QPushButton("Назад", panel1);
  pred_->setObjectName("PredBtn");
  pred_->setAccessibleName("Назад");
  next_ = new QPushButton("Далее", panel1);
  next_->setObjectName("NextBtn");
  next_->setAccessibleName("Далее");
  // The stretch pushes "Назад" and "Далее" to the right edge.
  buttons->addStretch(1);
  buttons->addWidget(pred_);
  buttons->addWidget(next_);
  layout->addWidget(panel1);
  setCentralWidget(central);
}

QVBoxLayout* MainWindow::PageLayout(Page p) const {
  // qobject_cast yields null when the page has no layout or its layout is not a QVBoxLayout.
  return qobject_cast<QVBoxLayout*>(PageWidget(p)->layout());
}

// Controls are reset first, and ControlsToConfig runs last, so the edit values in config_ match
// the defaulted controls. The start page is shown again after the defaults are loaded.
void MainWindow::FormCreate() {
  // Slot 1 of the SIM slots is shown by the ports page itself.
  wizard_.ModemPassThrough = false;
  firmware_.FirmwareVersion = kStartFirmwareVersion;
  ShowPage(kStartPage);
  start_->PageControl2->setCurrentIndex(StartPage::kMenu);
  wizard_.SetDeviceModel(0);
  wizard_.WizardStep = 0;
  // Without SetSessions, the defaults are not loaded.
  if (sessions_) sessions_->LoadDefaultBtnClick1();
  common_->ClearFirmwareText();
  ShowPage(kStartPage);
  ControlsToConfig();
}

void MainWindow::ConfigToControl(int index, const std::string& value) { binding_->ConfigToControl(index, value); }

void MainWindow::ControlsToConfig() { binding_->ControlsToConfig(); }

void MainWindow::ApplyFirmwareVersion() {
  // SetItemIndex below can emit rgVerTARV's Click, which is connected back here. The flag makes
  // that nested call return at once.
  if (adapting_) return;
  adapting_ = true;
  const int chosen = start_->rgVerTARV->ItemIndex();
  // ItemIndex -1 means nothing is chosen and is passed as no generation.
  firmware_.generation = chosen >= 0 ? std::optional<int>(chosen) : std::nullopt;
  const FirmwareView view = balvik::ApplyFirmwareVersion(common_->Proshivk->text().toStdString(), firmware_);
  // The detected generation is selected without a second adaptation.
  if (firmware_.generation) start_->rgVerTARV->SetItemIndex(*firmware_.generation);
  adapting_ = false;
  // Each optional field of the view that is empty leaves its control as it is.
  if (view.slot2_visible) ports_->pcSlots->setTabVisible(1, *view.slot2_visible);
  ports_->gbSLICETIME->setVisible(view.generation_features);
  for (std::size_t i = 0; i < kStartModes.size(); ++i)
    if (kStartModes[i].modem_mode == 2) start_->StartRadio(int(i))->setEnabled(view.generation_features);
  ports_->cbRS232Parity->setEnabled(view.generation_features);
  ports_->cbRS485Parity->setEnabled(view.generation_features);
  // Old183 selects tab 0; any other dry-switch page selects tab 1.
  if (view.dry_switch_page) contacts_->pcDrySwitches->setCurrentIndex(*view.dry_switch_page == DrySwitchPage::Old183 ? 0 : 1);
  if (view.comments_visible) common_->SetCommentsVisible(*view.comments_visible);
  ports_->SetTabVisible(PortsPage::kUsbTab, view.usb_visible);
  emit FirmwareChanged(view);
}

bool MainWindow::OpenComPort() {
  const SerialSettings serial = start_->Serial();
  // The index is clamped into the map. For example, -1 picks entry 0, and an index past the end
  // picks the last entry. The rate is kept for the "ComPort1_BaudRate" setting.
  com_port_baud_ = BaudRateMap.at(std::clamp(serial.baud_index, 0, int(BaudRateMap.size()) - 1));
  return link_.OpenComPort(serial);
}

void MainWindow::UpdatePortButtons() {
  // A running session disables open, close and both wizard buttons whatever the port state.
  // next_wanted_ and pred_wanted_ hold what the steps want for the wizard buttons.
  const bool busy = guard_.Busy();
  const PortButtons state = balvik::UpdatePortButtons(link_.IsOpen(), busy);
  port_open_->setEnabled(state.open && !busy);
  port_close_->setEnabled(state.close && !busy);
  next_->setEnabled(next_wanted_ && !busy);
  pred_->setEnabled(pred_wanted_ && !busy);
  terminal_view_->setEnabled(state.close);
  terminal_.SetSendEnabled(state.exchanges);
  for (QWidget* command : port_commands_) command->setEnabled(state.exchanges);
  // When closing is not offered, a visible terminal is hidden and its button unchecked.
  if (!state.close && terminal_.isVisible()) {
    terminal_view_->setChecked(false);
    terminal_.hide();
  }
}

void MainWindow::SetStatusText(int panel, const QString& text) {
  panels_.SetText(panel, text);
}

void MainWindow::ShowProgress(int maximum) {
  progress_->setRange(0, maximum);
  progress_->setValue(0);
  progress_->show();
}

void MainWindow::SetProgress(int position) { progress_->setValue(position); }

void MainWindow::HideProgress() { progress_->hide(); }

void MainWindow::ShowPage(int page) { page_control_->setCurrentIndex(page); }

void MainWindow::ShowLabel17() { label17_->setText(page_control_->tabText(page_control_->currentIndex())); }

void MainWindow::ModelTARVRBClick(int model) {
  wizard_.SetDeviceModel(model);
  ports_->ShowModelTabs(wizard_.DeviceModel());
}

// Unchecks these four start-page radios, found by object name, when the G client is chosen.
void MainWindow::StartPageGClientClick() {
  for (const char* name : {"rbStartPage_G_CSD", "rbStartPage_G_Server", "rbStartPage_G_CSD_E_CLIENT",
                           "rbStartPage_G_SERVER_E_CLIENT"})
    Uncheck(start_->findChild<QRadioButton*>(name));
}

void MainWindow::BuildToolPages() {
  // The save, journal, state and signal pages are built into PageLayout(kSaveParamPage) .. (kViewCSQTARVPage).
  new ToolPages(*this);
}

QString MainWindow::PasswdText() const {
  const auto* edit = findChild<QLineEdit*>("PasswdEdit");
  // An empty text when the save page has no edit named "PasswdEdit".
  return edit ? edit->text() : QString();
}

void MainWindow::FormActivate() {
  // Runs on every activation. With no generation chosen, item 1 is selected before the adaptation.
  if (start_->rgVerTARV->ItemIndex() < 0) start_->rgVerTARV->SetItemIndex(1);
  ApplyFirmwareVersion();
}

void MainWindow::showEvent(QShowEvent* e) {
  // The storage is built on the first show, when the tool pages' edits already exist. A read error
  // is reported, but the window still shows.
  if (!storage_restored_) {
    storage_restored_ = true;
    BuildFormStorage();
    if (const int error = form_storage_.RestoreFrom(IniPath()); error != 0)
      qtui::Dialogs().Error("Не могу прочитать файл " + IniPath() + ": " + qtui::SystemErrorText(error), "Ошибка");
  }
  QMainWindow::showEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // The close is ignored for now and handed to CloseDuringSession.
  if (guard_.Busy()) {
    e->ignore();
    CloseDuringSession();
    return;
  }
  // The window goes: the failure is left on standard error.
  if (const int error = storage_restored_ ? form_storage_.SaveTo(IniPath()) : 0; error != 0)
    std::fprintf(stderr, "Balvik: Не могу записать файл %s: %s\n", qPrintable(IniPath()),
                 qPrintable(qtui::SystemErrorText(error)));
  // The terminal is a separate window and is closed with the main one.
  terminal_.close();
  QMainWindow::closeEvent(e);
}

void MainWindow::CloseDuringSession() {
  // A stop for exit is already pending, so a repeated close does nothing.
  if (close_after_session_) return;
  // A session that refuses the exit, such as a write, only gets a status text in panel 2.
  if (guard_.ExitRefused()) {
    SetStatusText(2, "Идет запись: выход недоступен");
    return;
  }
  bool stop = false;
  {
    // The box runs its own event loop inside the session's wait: the running exchange goes on under it.
    const ConsoleLink::AskingHold hold(link_);
    stop = qtui::Dialogs().Question("Прервать обмен с TARV-5 и выйти из программы?");
  }
  if (!stop) return;
  // Set before the stop, so the idle report from SessionBusyChanged finds it.
  close_after_session_ = true;
  guard_.StopForExit();
}

void MainWindow::CloseWithoutQuestions() {
  // When idle, the window closes at once. Otherwise a session that refuses the exit runs to its
  // end, and SessionBusyChanged closes the window afterwards.
  if (!guard_.Busy()) {
    close();
    return;
  }
  close_after_session_ = true;
  if (!guard_.ExitRefused()) guard_.StopForExit();
}

void MainWindow::SessionBusyChanged(bool busy) {
  UpdatePortButtons();
  if (busy) return;
  // Clears panel 2, for example "Идет запись: выход недоступен".
  SetStatusText(2, {});
  // Once the stopped session has unwound, not inside it.
  if (close_after_session_)
    QTimer::singleShot(0, this, [this] {
      // A window already hidden is not closed a second time.
      if (!isHidden()) close();
    });
}

void MainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Reruns FormActivate, and so the version adaptation, each time the window becomes active.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}


}  // namespace tarv::balvik
