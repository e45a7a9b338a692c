/*
 * Wires the main window into the session core. The constructor builds the save page into page 5,
 * moving the widgets already in that page's layout into the grid place and the active profile
 * group into its own place, then adds the Ethernet module button to the ports page. Connect routes
 * each button to Sessions or ConfigFiles, registers the port-dependent commands and ties command
 * enabling to the guard's busy signal. The remaining methods answer the SessionHost interface by
 * reading or setting the window's controls. The journal and grid pages are found by type on each
 * call, and every caller handles a null result.
 */
#include "configurator/windows/session_window.h"

#include "configurator/windows/broker_page.h"
#include "configurator/windows/common_page.h"
#include "configurator/windows/journal_page.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/radio_group.h"
#include "configurator/windows/save_page_tools.h"
#include "configurator/windows/start_page.h"

namespace tarv::balvik {

WindowSessions::WindowSessions(MainWindow& window, SessionTiming timing)
    : w_(window), sessions_(window.Link(), window.Guard(), *this, timing), files_(*this) {
  page_ = new SavePage(w_.PageWidget(MainWindow::kSaveParamPage));
  QVBoxLayout* page_layout = w_.PageLayout(MainWindow::kSaveParamPage);
  // The grid and its tool bar, when already there, move into the grid's place.
  while (page_layout->count() > 0) {
    QLayoutItem* item = page_layout->takeAt(0);
    // The active profile group is skipped here; it goes into the profile place after the page
    // itself is in the layout.
    if (QWidget* widget = item->widget(); widget && widget != w_.ActiveProfileGrp()) page_->GridPlace()->addWidget(widget);
    // Only the layout item is deleted; the widget it held has already been added to the grid
    // place.
    delete item;
  }
  page_layout->addWidget(page_);
  page_->ProfileGroupPlace()->addWidget(w_.ActiveProfileGrp());
  // Created with no parent; adding it to the ports page's panel layout below gives it one.
  save_to_vantor_ = new QPushButton("Записать конфигурацию в модуль ETHERNET");
  save_to_vantor_->setObjectName("SaveToVANTORBtn");
  save_to_vantor_->setAccessibleName(save_to_vantor_->text());
  w_.Ports().EthernetButtonPanel()->addWidget(save_to_vantor_);
  Connect();
}

void WindowSessions::Connect() {
  SavePage& p = *page_;
  QObject::connect(p.ReadDataBtn, &QToolButton::clicked, [this] { sessions_.ReadDataBtnClick(); });
  QObject::connect(p.WriteDataBtn, &QToolButton::clicked, [this] { sessions_.ExpertWriteDataBtnClick(); });
  QObject::connect(p.WriteDataBtn2, &QPushButton::clicked, [this] { sessions_.ExpertWriteDataBtnClick(); });
  // The tags 0 and 1 are all that tell SaveDefaultBtnClick which of the two save buttons was
  // pressed.
  QObject::connect(p.SaveCurrDataToDefaultBtn, &QToolButton::clicked, [this] { files_.SaveDefaultBtnClick(0); });
  QObject::connect(p.SaveAsBtn, &QToolButton::clicked, [this] { files_.SaveDefaultBtnClick(1); });
  // This button passes true, while the DeviceSessions override in the header passes false.
  QObject::connect(p.LoadDefaultBtn2, &QToolButton::clicked, [this] { files_.LoadDefaultBtnClick1(true); });
  QObject::connect(p.DefaultDataBtn, &QToolButton::clicked, [this] { files_.ExpertDefaultDataBtnClick(); });
  QObject::connect(p.LoadProfileBtn, &QPushButton::clicked, [this] { sessions_.LoadProfileBtnClick(); });
  QObject::connect(p.SaveProfileBtn, &QPushButton::clicked, [this] { sessions_.SaveProfileBtnClick(); });
  QObject::connect(p.CheckProfileBtn, &QPushButton::clicked, [this] { sessions_.CheckProfileBtnClick(); });
  QObject::connect(p.DefaultBtn, &QPushButton::clicked, [this] { sessions_.DefaultBtnClick(); });
  QObject::connect(save_to_vantor_, &QPushButton::clicked, [this] { sessions_.SaveToVANTORBtnClick(); });
  // These four commands are registered with the window's port-dependent commands.
  for (QWidget* command : std::initializer_list<QWidget*>{p.ReadDataBtn, p.WriteDataBtn, p.WriteDataBtn2, p.DefaultDataBtn})
    w_.AddPortCommand(command);
  // With page_ as context, the connection is removed when the page is destroyed.
  QObject::connect(&w_.Guard(), &SessionGuard::BusyChanged, page_, [this] { UpdateCommands(); });
  QObject::connect(&w_, &MainWindow::FirmwareChanged, page_,
                   [this](const FirmwareView& view) { page_->ProfilePnl->setVisible(view.generation_features); });
  // Port buttons and busy state are applied once now, so the page starts right before any signal
  // arrives.
  w_.UpdatePortButtons();
  UpdateCommands();
}

// Every command on the page is enabled only while the guard is idle. The Ethernet module button is
// not in Commands, so it is set here separately.
void WindowSessions::UpdateCommands() {
  const bool idle = !w_.Guard().Busy();
  for (QWidget* command : page_->Commands()) command->setEnabled(idle);
  save_to_vantor_->setEnabled(idle);
}

// findChild searches the whole window tree on each call and returns null when no such page exists.
JournalPage* WindowSessions::Journal() const { return w_.findChild<JournalPage*>(); }
SavePageTools* WindowSessions::Grid() const { return w_.findChild<SavePageTools*>(); }

bool WindowSessions::RawValuesShown() {
  const SavePageTools* grid = Grid();
  return grid && grid->RawValuesShown();
}

void WindowSessions::RefreshGrid() {
  if (SavePageTools* grid = Grid()) grid->RefreshGrid();
}

// Tab index 1 is the second slot.
void WindowSessions::SetSlot2Visible(bool visible) { w_.Ports().pcSlots->setTabVisible(1, visible); }
void WindowSessions::SetDateTimeText(const QString& text) { w_.Common().DateTimeEdt->setText(text); }
QString WindowSessions::PortBaudText() { return w_.Start().BoudrCOM->currentText(); }
QString WindowSessions::PortParityText() { return w_.Start().ParityCOM->currentText(); }

// The combo box and the link are given the same index, so the shown baud and the port's baud
// agree.
void WindowSessions::FollowPortBaud(int baud_index) {
  w_.Start().BoudrCOM->setCurrentIndex(baud_index);
  w_.Link().FollowBaudIndex(baud_index);
}

void WindowSessions::FollowPortParity(int parity_index) {
  w_.Start().ParityCOM->setCurrentIndex(parity_index);
  w_.Link().FollowParityIndex(parity_index);
}

int WindowSessions::ActiveProfile() { return w_.ActiveProfileGrp()->ItemIndex(); }
void WindowSessions::SelectProfile(int index) { w_.ActiveProfileGrp()->SetItemIndex(index); }

// has_module is true when either rbTARV5E or rbTARV5GE is checked. Every other field is a current
// value copied from the ports and broker pages.
EthernetControls WindowSessions::Ethernet() {
  const PortsPage& ports = w_.Ports();
  EthernetControls e;
  e.has_module = w_.Start().rbTARV5E->isChecked() || w_.Start().rbTARV5GE->isChecked();
  e.work_mode = ports.rgEthernetWorkMode->ItemIndex();
  e.mask = ports.EMASKEdt->text();
  e.gateway = ports.EGATEWAYEdt->text();
  e.dynamic_ip = ports.EDYNAMIC_IPChk->isChecked();
  e.local_ip = ports.ELOCAL_IPEdt->text();
  e.server_port = ports.EREMOTE_S_PORTEdt->value();
  e.remote_ip = ports.EREMOTE_IPEdt->text();
  e.remote_port = ports.EREMOTE_PORTEdt->value();
  e.broker_ip = w_.Broker().IPBroker->text();
  e.broker_port = w_.Broker().BrokerPort->value();
  e.rs232_dest = ports.cbPageRS232DestPort->currentText();
  e.usb_dest = ports.cbPageUSBDestPort->currentText();
  return e;
}

void WindowSessions::ResetJournalClearConfirmation() {
  if (JournalPage* journal = Journal()) journal->SetJournalClearConfirmed(false);
}

void WindowSessions::ClearJournalAfterWrite() {
  if (JournalPage* journal = Journal()) journal->ClearEventJournal();
}

// The model number picks the radio in the order G, E, GE, e.g. 2 checks rbTARV5GE.
void WindowSessions::CheckModel(int model) {
  QRadioButton* radios[] = {w_.Start().rbTARV5G, w_.Start().rbTARV5E, w_.Start().rbTARV5GE};
  radios[model]->setChecked(true);
}

// False when StartRadio finds no radio with that name.
bool WindowSessions::StartModeChecked(const QString& radio) {
  const QRadioButton* b = w_.Start().StartRadio(radio);
  return b && b->isChecked();
}

void WindowSessions::SetStartModeChecked(const QString& radio, bool checked) {
  w_.Start().SetStartModeChecked(radio, checked);
}

}  // namespace tarv::balvik
