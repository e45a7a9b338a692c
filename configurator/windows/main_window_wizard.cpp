// The wizard's steps behind "Далее" and "Назад".
#include "configurator/core/value_forms.h"
#include "configurator/formats/hex_text.h"
#include "configurator/windows/broker_page.h"
#include "configurator/windows/common_page.h"
#include "configurator/windows/contact_page.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/start_page.h"
#include "platform/qt/core/cp1251_text.h"
#include "platform/qt/installed_dialogs.h"

namespace tarv::balvik {
namespace {

// Indexes into config_ of the entries that Step2 and Step3 overwrite directly, next to the
// controls they mirror.
constexpr int kHardwareIdParam = 6, kBrokerIpParam = 20, kBrokerPortParam = 21, kModemConParam = 33,
              kInternalPortParam = 44;
// Firmware at or above this version is asked for its active profile in Step0CommonEnd; for
// example, version 205 skips the query and leaves the profile choice as it was.
constexpr std::uint16_t kActiveProfileVersion = 206;

// Copies the link's last reply, trimmed by TrimReply, into an owned string so it can still be
// compared after further commands.
std::string ReplyOf(const ConsoleLink& link) { return std::string(TrimReply(link.ReplyText().toStdString())); }

}  // namespace

// Stores the wish only; UpdatePortButtons turns next_wanted_ (and pred_wanted_ below) into the
// buttons' actual state.
void MainWindow::SetNextEnabled(bool enabled) {
  next_wanted_ = enabled;
  UpdatePortButtons();
}

void MainWindow::SetPredEnabled(bool enabled) {
  pred_wanted_ = enabled;
  UpdatePortButtons();
}

void MainWindow::SetNextCaption(const QString& caption) {
  next_->setText(caption);
  next_->setAccessibleName(caption);
}

// Each click handles the page of the current WizardStep and moves on; clicks while guard_ is busy
// are dropped. Any other step, such as 7 after the last page, returns to the start menu at step 0.
void MainWindow::NextBtnClick() {
  if (guard_.Busy()) return;
  // The caption is reset on every click, so the "В начало" set at step 6 lasts only for the final
  // page.
  SetNextCaption("Далее");
  switch (wizard_.WizardStep) {
    case 0:
      // On failure the handler returns before SetPredEnabled and ShowLabel17, so the step and the
      // buttons stay as they were.
      if (!Step0()) return;
      break;
    case 1:
      ShowPage(kCommonPage);
      wizard_.WizardStep = 2;
      break;
    // Step2 and Step3 set WizardStep themselves; Step3 may leave it at 3.
    case 2: Step2(); break;
    case 3: Step3(); break;
    case 4:
      ShowPage(kDrySwitchesPage);
      wizard_.WizardStep = 5;
      break;
    case 5:
      panel2_->show();
      ShowPage(kSaveParamPage);
      ControlsToConfig();
      wizard_.WizardStep = 6;
      break;
    case 6:
      panel2_->show();
      // The optional write to the device happens before the journal page is shown.
      Step6();
      ShowPage(kEventsJournalPage);
      start_->PageControl2->setCurrentIndex(StartPage::kMenu);
      SetNextCaption("В начало");
      wizard_.WizardStep = 7;
      break;
    default:
      panel2_->show();
      wizard_.WizardStep = 0;
      start_->GBTypeTARV->show();
      ShowPage(kStartPage);
      start_->PageControl2->setCurrentIndex(StartPage::kMenu);
      break;
  }
  SetPredEnabled(true);
  ShowLabel17();
}

// Returns false only when the port will not open, sessions_ is null or the device read fails. The
// monitor and read-only tools return true but leave WizardStep at 0 with Next disabled, so only
// the configure paths reach step 1 through Step0CommonEnd.
bool MainWindow::Step0() {
  // The port, the read and the queries of this step run as one session.
  SessionGuard::Scope step(guard_, OnExit::Stop);
  // Cleared on every new pass so that Step6 offers the write again.
  wizard_.ConfigStored = false;
  if (start_->rbCSQView->isChecked()) {
    Step0SignalMonitor();
    ShowPage(kViewCSQTARVPage);
    SetNextEnabled(false);
    return true;
  }
  // The first checked radio of these three decides the page.
  const std::pair<QRadioButton*, Page> tools[] = {{start_->rbViewStateTARV, kViewStateTARVPage},
                                                   {start_->RBREAD_Journal, kEventsJournalPage},
                                                   {start_->RBREAD_Profiles, kSaveParamPage}};
  for (const auto& [radio, page] : tools) {
    if (!radio->isChecked()) continue;
    ShowPage(page);
    SetNextEnabled(false);
    return true;
  }
  // Working without the device: the buffered device values may be cleared on request, and the
  // switch labels show "?" because nothing was read.
  if (start_->RBNoread->isChecked()) {
    if (qtui::Dialogs().Question("Очистить буферные конфигурационные данные?"))
      for (TConfig& c : config_) c.DeviceValue.clear();
    common_->SW1Label->setText("?");
    common_->SW2Label->setText("?");
  } else {
    if (!OpenComPort()) {
      qtui::Dialogs().Error("Не могу открыть порт " + link_.PortName(), "Ошибка");
      return false;
    }
    // The flag passed is true whenever RBread_osn is not checked.
    if (!sessions_ || !sessions_->ReadConfigFromDevice(!start_->RBread_osn->isChecked())) return false;
  }
  Step0CommonEnd();
  return true;
}

// Shared ending of the offline and read paths: it shows the page of DeviceModel() in PageControl2
// and its model name, then sets step 1. The ACTIVEPROFILE query is sent only when firmware_
// reports kActiveProfileVersion or later.
void MainWindow::Step0CommonEnd() {
  // Only a complete reply selects a profile.
  if (firmware_.FirmwareVersion >= kActiveProfileVersion && link_.ExecCommand("ACTIVEPROFILE"))
    active_profile_->SetItemIndex(ProfileItemOfReply(ReplyOf(link_)));
  start_->PageControl2->setCurrentIndex(DeviceModel());
  start_->rgVerTARV->hide();
  start_->GBTypeTARV->hide();
  panel2_->show();
  type_label_->setText(ModelName(DeviceModel()));
  wizard_.WizardStep = 1;
}

// Sends the trimmed password in cp1251, asks VCONSOLE for the console's port name, then sends
// "<name>_DEST MODEM". ModemPassThrough is set only when that reply reads exactly "MODEM". For a
// VCONSOLE reply X the command is "X_DEST MODEM"; an empty reply sends nothing more.
void MainWindow::Step0SignalMonitor() {
  link_.ExecCommand("PASSWORD " + qtui::ToCp1251Bytes(PasswdText().trimmed()));
  if (link_.ExecCommand("VCONSOLE")) {
    const std::string port = ReplyOf(link_);
    if (!port.empty() && link_.ExecCommand(QByteArray::fromStdString(port + "_DEST MODEM")) &&
        ReplyOf(link_) == "MODEM")
      wizard_.ModemPassThrough = true;
  }
}

// A model radio on the start page overrides DeviceModel(): model 0 hides the Ethernet tab, 1 hides
// the modem tab and 2 keeps both. The checked start mode may preset work modes, zero some values
// in both the controls and config_, and pick the next page. WizardStep then becomes that page plus
// one, and BrokerPageSkipped lets PredStep come back over a skipped broker page.
void MainWindow::Step2() {
  int model = DeviceModel();
  if (start_->rbTARV5G->isChecked()) model = 0;
  else if (start_->rbTARV5E->isChecked()) model = 1;
  else if (start_->rbTARV5GE->isChecked()) model = 2;
  // Tabs are only hidden here, never shown again.
  if (model == 0) ports_->SetTabVisible(PortsPage::kEthernetTab, false);
  if (model == 1) ports_->SetTabVisible(PortsPage::kModemTab, false);
  int page = kBrokerPage;
  wizard_.BrokerPageSkipped = false;
  if (const StartMode* mode = start_->CheckedStartMode(model)) {
    if (mode->modem_mode != kUnchanged) ports_->rgModemWorkMode->SetItemIndex(mode->modem_mode);
    if (mode->ethernet_mode != kUnchanged) ports_->rgEthernetWorkMode->SetItemIndex(mode->ethernet_mode);
    if (mode->zero_hardware_id) {
      broker_->IDtarv->setValue(0);
      config_[kHardwareIdParam].EditValue = "0";
    }
    if (mode->zero_internal_port) {
      ports_->INTERNAL_PORTEdt->setValue(0);
      config_[kInternalPortParam].EditValue = "0";
    }
    if (mode->modem_console_off) {
      ports_->EnableConsole_MODEMChk->setChecked(false);
      config_[kModemConParam].EditValue = kFalse;
    }
    page = mode->next_page;
    wizard_.BrokerPageSkipped = page == kPortsPage;
  }
  // Refreshes the group visibility of each tab the model keeps, after any preset work mode.
  if (model != 1) ports_->rgModemWorkModeClick();
  if (model != 0) ports_->rgEthernetWorkModeClick();
  ShowPage(page);
  wizard_.WizardStep = page + 1;
}

// Leaves the broker page. Without a broker-client start mode it goes straight to the ports page.
// With one, an ID of 0 shows a warning and keeps the wizard at step 3.
void MainWindow::Step3() {
  const StartMode* mode = start_->CheckedStartMode(DeviceModel());
  if (!mode || !mode->BrokerClient()) {
    ShowPage(kPortsPage);
    wizard_.WizardStep = 4;
    return;
  }
  if (broker_->IDtarv->value() == 0) {
    qtui::Dialogs().Warning("в этом режиме ID TARV5 не должен быть равен 0?");
  } else {
    ShowPage(kPortsPage);
    wizard_.WizardStep = 4;
  }
  // The broker address and port reach config_ on every pass, even when the warning keeps the page.
  config_[kBrokerIpParam].EditValue = broker_->IPBroker->text().toStdString();
  config_[kBrokerPortParam].EditValue = QString::number(broker_->BrokerPort->value()).toStdString();
}

// Offers the write only when nothing was stored in this pass and the link is open; the write runs
// under its own guard scope.
void MainWindow::Step6() {
  if (wizard_.ConfigStored || !link_.IsOpen()) return;
  if (!qtui::Dialogs().Question("Не желаете сохранить конфигурационные данные в TARV?")) return;
  SessionGuard::Scope step(guard_, OnExit::Stop);
  if (sessions_) sessions_->ExpertWriteDataBtnClick();
}

// PredStep maps the current step and BrokerPageSkipped to the target step and the view to show.
void MainWindow::PredBtnClick() {
  if (guard_.Busy()) return;
  SetNextCaption("Далее");
  emit WizardBack();
  SetNextEnabled(true);
  const PredMove move = PredStep(wizard_.WizardStep, wizard_.BrokerPageSkipped);
  // Uses the step before the move: leaving step 2 or later keeps Back enabled, while leaving step
  // 1 or 0 disables it.
  SetPredEnabled(wizard_.WizardStep > 1);
  wizard_.WizardStep = move.step;
  switch (move.view) {
    // Back to the menu: the model selection is shown again and panel2_ is hidden.
    case PredMove::kMenu:
      ShowPage(kStartPage);
      start_->rgVerTARV->show();
      start_->GBTypeTARV->show();
      panel2_->hide();
      start_->PageControl2->setCurrentIndex(StartPage::kMenu);
      break;
    case PredMove::kModelPage:
      ShowPage(kStartPage);
      start_->rgVerTARV->hide();
      start_->GBTypeTARV->hide();
      panel2_->show();
      start_->PageControl2->setCurrentIndex(DeviceModel());
      break;
    case PredMove::kPage: ShowPage(move.page); break;
    case PredMove::kStartOnly: ShowPage(kStartPage); break;
  }
  ShowLabel17();
}

}  // namespace tarv::balvik
