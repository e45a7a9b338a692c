/*
 * Walks the real main window's setup wizard step by step. The tests cover every start mode of the
 * three models, the ID check on the broker page, the closing save question, the no-read and read
 * paths with their active-profile query, the one-page tool actions, the signal-monitor path and
 * the blocking of controls during a step. Most tests use ScriptedSessions, which fetches only the
 * asked indices and counts reads and writes; the last test uses WindowSessions against a console
 * holding set values. Loops over cases call TearDown and SetUp by hand, so each case gets a fresh
 * window and console.
 */
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>

#include "configurator/core/wizard_tables.h"
#include "configurator/windows/session_window.h"
#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

using namespace std::chrono_literals;

// Indices into the window's Configuration that the tests inspect; kActiveProfile and kCallGate are
// the values changed by the active-profile query and by the start-mode clicks.
constexpr int kHardwareId = 6, kBrokerIp = 20, kBrokerPort = 21, kModemCon = 33, kInternalPort = 44,
              kActiveProfile = 101, kCallGate = 106;

class WizardTest : public testing::WindowFixture {
 protected:
  // Step 0 with "Ничего не считывать" answered No: the model's start-mode page.
  void PassStep0() {
    // With RBNoread, step 0 asks its question; the scripted No keeps the device values, and the
    // step must then be 1.
    w_->Start().RBNoread->setChecked(true);
    dialogs_.Answer({false});
    Next();
    ASSERT_EQ(w_->Wizard().WizardStep, 1);
  }
};

TEST_F(WizardTest, FreshStart) {
  Open();
  // FormCreate loads the defaults through the sessions exactly once.
  EXPECT_EQ(sessions_->loads, 1);
  EXPECT_TRUE(w_->Start().rbTARV5G->isChecked());
  EXPECT_TRUE(w_->Start().findChild<QRadioButton*>("rbStartPage_G_Client")->isChecked());
  EXPECT_TRUE(w_->Start().RBReadAll->isChecked());
  EXPECT_EQ(w_->Start().rgVerTARV->ItemIndex(), 1);  // FormActivate
  // With version item 1 chosen on activation, the window's firmware version is 209.
  EXPECT_EQ(w_->Firmware().FirmwareVersion, 209);
  EXPECT_FALSE(w_->PageControl1()->tabBar()->isVisibleTo(w_.get()));
  EXPECT_EQ(Page(), MainWindow::kStartPage);
  EXPECT_EQ(w_->Start().PageControl2->currentIndex(), StartPage::kMenu);
  EXPECT_FALSE(w_->PredBtn()->isEnabled());
  EXPECT_TRUE(w_->NextBtn()->isEnabled());
  EXPECT_EQ(w_->NextBtn()->text(), "Далее");
  EXPECT_EQ(w_->DeviceModel(), 0);
  EXPECT_EQ(w_->windowTitle(), "Настройка TARV-5. Версия 4.19.06.17 от 17.06.2019");
  // FormCreate's ControlsToConfig collected the controls.
  EXPECT_EQ(Values()[24].EditValue, "25");
  EXPECT_EQ(Values()[8].EditValue, "8163");
}

TEST_F(WizardTest, EveryStartModeOfTheThreeModels) {
  // kStartModes drives each case: the model, the start radio, the page after the common page, and
  // which values the mode forces or zeroes.
  for (std::size_t i = 0; i < kStartModes.size(); ++i) {
    const StartMode& mode = kStartModes[i];
    SCOPED_TRACE(mode.radio);
    Open();
    QRadioButton* models[] = {w_->Start().rbTARV5G, w_->Start().rbTARV5E, w_->Start().rbTARV5GE};
    models[mode.model]->setChecked(true);
    w_->Start().StartRadio(int(i))->setChecked(true);
    // Values set away from what the modes force, so each case can tell whether its mode changed or
    // zeroed them: ID 7, internal port 10001, modem mode 0, Ethernet mode 1.
    w_->Broker().IDtarv->setValue(7);
    w_->Ports().INTERNAL_PORTEdt->setValue(10001);
    w_->Ports().rgModemWorkMode->SetItemIndex(0);
    w_->Ports().rgEthernetWorkMode->SetItemIndex(1);
    PassStep0();
    EXPECT_EQ(w_->Start().PageControl2->currentIndex(), mode.model);
    EXPECT_EQ(w_->TypeTarvLabel()->text(), ModelName(mode.model));
    Next();
    ASSERT_EQ(Page(), MainWindow::kCommonPage);
    EXPECT_EQ(w_->Label17()->text(), "Общие параметры");
    Next();
    // WizardStep is one past the page index. The broker page counts as skipped only when the mode
    // jumps straight to the ports page.
    EXPECT_EQ(Page(), mode.next_page);
    EXPECT_EQ(w_->Wizard().WizardStep, mode.next_page + 1);
    EXPECT_EQ(w_->Wizard().BrokerPageSkipped, mode.next_page == MainWindow::kPortsPage);

    // kUnchanged means the mode leaves the work-mode group at the index set before step 0.
    EXPECT_EQ(w_->Ports().rgModemWorkMode->ItemIndex(), mode.modem_mode == kUnchanged ? 0 : mode.modem_mode);
    EXPECT_EQ(w_->Ports().rgEthernetWorkMode->ItemIndex(),
              mode.ethernet_mode == kUnchanged ? 1 : mode.ethernet_mode);
    EXPECT_EQ(w_->Broker().IDtarv->value(), mode.zero_hardware_id ? 0 : 7);
    if (mode.zero_hardware_id) {
      EXPECT_EQ(Values()[kHardwareId].EditValue, "0");
    }
    EXPECT_EQ(w_->Ports().INTERNAL_PORTEdt->value(), mode.zero_internal_port ? 0 : 10001);
    if (mode.zero_internal_port) {
      EXPECT_EQ(Values()[kInternalPort].EditValue, "0");
    }
    EXPECT_EQ(w_->Ports().EnableConsole_MODEMChk->isChecked(), !mode.modem_console_off);
    if (mode.modem_console_off) {
      EXPECT_EQ(Values()[kModemCon].EditValue, "FALSE");
    }

    // Model 1 has no modem tab and model 0 no Ethernet tab; model 2 shows both.
    EXPECT_EQ(w_->Ports().TabVisible(PortsPage::kModemTab), mode.model != 1);
    EXPECT_EQ(w_->Ports().TabVisible(PortsPage::kEthernetTab), mode.model != 0);
    // The work-mode groups of the modes the model has.
    const int modem = w_->Ports().rgModemWorkMode->ItemIndex();
    const int ethernet = w_->Ports().rgEthernetWorkMode->ItemIndex();
    if (mode.model != 1) {
      // For the modem, index 0 shows only the destination group, 1 the GPRS and broker-info
      // groups, and 2 the server, GPRS and destination groups.
      EXPECT_EQ(!w_->Ports().gbMODEM_SERVER->isHidden(), modem == 2);
      EXPECT_EQ(!w_->Ports().gbMODEM_GPRS->isHidden(), modem == 1 || modem == 2);
      EXPECT_EQ(!w_->Ports().gbMODEM_DEST->isHidden(), modem == 0 || modem == 2);
      EXPECT_EQ(!w_->Ports().gbMODEM_BROKERINFO->isHidden(), modem == 1);
    }
    if (mode.model != 0) {
      // For Ethernet, index 0 shows server and destination, 1 client and destination, and 2 only
      // broker info.
      EXPECT_EQ(!w_->Ports().gbETHERNET_SERVER->isHidden(), ethernet == 0);
      EXPECT_EQ(!w_->Ports().gbETHERNET_CLIENT->isHidden(), ethernet == 1);
      EXPECT_EQ(!w_->Ports().gbETHERNET_DEST->isHidden(), ethernet == 0 || ethernet == 1);
      EXPECT_EQ(!w_->Ports().gbETHERNET_BROKERINFO->isHidden(), ethernet == 2);
    }

    // Back to the common page, then forward again to the same page.
    if (mode.next_page == MainWindow::kBrokerPage) {
      Next();  // the ID is 7: the ports page
      EXPECT_EQ(Page(), MainWindow::kPortsPage);
      Pred();
      EXPECT_EQ(Page(), MainWindow::kBrokerPage);
    }
    // Back from the mode's page always lands on the common page at step 2, whichever page came
    // after it.
    Pred();
    EXPECT_EQ(Page(), MainWindow::kCommonPage);
    EXPECT_EQ(w_->Wizard().WizardStep, 2);
    Next();
    EXPECT_EQ(Page(), mode.next_page);
    Pred();
    Pred();
    EXPECT_EQ(Page(), MainWindow::kStartPage);
    EXPECT_EQ(w_->Start().PageControl2->currentIndex(), mode.model);
    // From the model's start-mode page, Pred returns to the menu; the type and version groups show
    // again and Panel2 is hidden.
    Pred();
    EXPECT_EQ(w_->Start().PageControl2->currentIndex(), StartPage::kMenu);
    EXPECT_FALSE(w_->PredBtn()->isEnabled());
    EXPECT_FALSE(w_->Start().GBTypeTARV->isHidden());
    EXPECT_FALSE(w_->Start().rgVerTARV->isHidden());
    EXPECT_TRUE(w_->Panel2()->isHidden());
    // Resets the fixture by hand so the next mode starts with a new window and console.
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, Step3ChecksTheIdAndTakesTheBrokerAddress) {
  Open();
  PassStep0();
  Next();
  Next();
  ASSERT_EQ(Page(), MainWindow::kBrokerPage);
  // ID 0 is refused here: the step stays at 3 with a warning, yet the broker address and port are
  // already copied into Configuration, overwriting "old".
  w_->Broker().IDtarv->setValue(0);
  w_->Broker().IPBroker->setText("10.1.2.3");
  Values()[kBrokerIp].EditValue = "old";
  w_->Broker().BrokerPort->setValue(6001);
  Values()[kBrokerPort].EditValue = "old";
  dialogs_.Clear();
  Next();
  EXPECT_EQ(Page(), MainWindow::kBrokerPage);
  EXPECT_EQ(w_->Wizard().WizardStep, 3);
  EXPECT_EQ(dialogs_.shown(), QStringList{"warning: в этом режиме ID TARV5 не должен быть равен 0?"});
  EXPECT_EQ(Values()[kBrokerIp].EditValue, "10.1.2.3");
  EXPECT_EQ(Values()[kBrokerPort].EditValue, "6001");

  // With a non-zero ID the step moves on to the ports page and copies the port again over the
  // "old" set just before.
  w_->Broker().IDtarv->setValue(5);
  Values()[kBrokerPort].EditValue = "old";
  Next();
  EXPECT_EQ(Page(), MainWindow::kPortsPage);
  EXPECT_EQ(w_->Wizard().WizardStep, 4);
  EXPECT_EQ(Values()[kBrokerPort].EditValue, "6001");
}

TEST_F(WizardTest, Step6AsksOnlyWithThePortOpenAndNothingStored) {
  struct Case {
    bool port_open;
    bool stored;
    bool asked;
  };
  // Only an open port with nothing stored asks the question; a closed port or a stored
  // configuration skips it. The scripted Yes leads to a write only when the question is asked.
  for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    SCOPED_TRACE(std::to_string(c.port_open) + std::to_string(c.stored));
    Open();
    PassStep0();
    // The CSD start mode does not pass the broker page, so four clicks reach the save page at step
    // 6.
    w_->Start().findChild<QRadioButton*>("rbStartPage_G_CSD")->setChecked(true);
    for (int click = 0; click < 4; ++click) Next();  // common, ports, contacts, save page
    ASSERT_EQ(w_->Wizard().WizardStep, 6);
    ASSERT_EQ(Page(), MainWindow::kSaveParamPage);
    if (c.port_open) {
      ASSERT_TRUE(w_->OpenComPort());
    }
    if (c.stored) w_->SetConfigStored();
    dialogs_.Clear();
    dialogs_.Answer({true});
    Next();
    EXPECT_EQ(dialogs_.shown().contains("question: Не желаете сохранить конфигурационные данные в TARV?"), c.asked);
    EXPECT_EQ(sessions_->writes, c.asked ? 1 : 0);
    EXPECT_EQ(Page(), MainWindow::kEventsJournalPage);
    // On the journal page, the next button restarts the wizard, and its accessible name follows
    // its text.
    EXPECT_EQ(w_->NextBtn()->text(), "В начало");
    EXPECT_EQ(w_->NextBtn()->accessibleName(), "В начало");
    Next();
    EXPECT_EQ(Page(), MainWindow::kStartPage);
    EXPECT_EQ(w_->Wizard().WizardStep, 0);
    EXPECT_FALSE(w_->Start().GBTypeTARV->isHidden());
    // After a finished run the version group stays hidden on the menu, unlike after going back
    // with Pred.
    EXPECT_TRUE(w_->Start().rgVerTARV->isHidden());
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, NoReadClearsTheDeviceValuesOnYes) {
  // Both answers to the no-read question: Yes empties every DeviceValue, No keeps them, and
  // EditValue is kept either way.
  for (const bool yes : {false, true}) {
    Open();
    for (TConfig& c : Values()) c.DeviceValue = c.EditValue = "x";
    w_->Start().RBNoread->setChecked(true);
    w_->Start().rbTARV5GE->setChecked(true);
    dialogs_.Answer({yes});
    Next();
    EXPECT_EQ(w_->Wizard().WizardStep, 1);
    // rbTARV5GE is model 2, so its start-mode page has index 2.
    EXPECT_EQ(w_->Start().PageControl2->currentIndex(), 2);
    // Nothing was read, so both switch labels show a question mark.
    EXPECT_EQ(w_->Common().SW1Label->text(), "?");
    EXPECT_EQ(w_->Common().SW2Label->text(), "?");
    for (int i = 0; i < kParamCount; ++i) {
      EXPECT_EQ(Values()[i].DeviceValue, yes ? "" : "x") << i;
      EXPECT_EQ(Values()[i].EditValue, "x") << i;
    }
    EXPECT_TRUE(w_->PredBtn()->isEnabled());
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, ActiveProfileQueryAfterARead) {
  struct Case {
    const char* version;
    const char* reply;  // nullptr: no answer
    bool sent;
    int item;
    const char* value;
  };
  // Each case gives the firmware, the console's reply, whether the query is sent, the expected
  // group item and the stored value. A reply of 3 gives item 2 and stores 3, and 7 gives item 3
  // and stores 4. A non-numeric reply clears the selection. No reply, or firmware 1.83 where the
  // query is not sent, keeps item 1 and "before".
  const Case cases[] = {
      {"2.09", "3", true, 2, "3"},   {"2.09", "7", true, 3, "4"},       {"3.07", "abc", true, -1, "before"},
      {"2.09", nullptr, true, 1, "before"}, {"1.83", "3", false, 1, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + (c.reply ? c.reply : "none"));
    emu::ConsoleConfig config{c.version, ""};
    // silent_on makes the console leave the query unanswered.
    if (c.reply) config.set_values = {{"ACTIVEPROFILE", c.reply}};
    else config.silent_on = {"ACTIVEPROFILE"};
    StartConsole(config);
    Open();
    // Item 1 and "before" form the state that a case expects when the query changes nothing.
    w_->ActiveProfileGrp()->SetItemIndex(1);
    Values()[kActiveProfile].EditValue = "before";
    // RBReadAll is checked by default, so step 0 does a full read through the scripted sessions
    // and then the window sends the query itself.
    Next();
    EXPECT_EQ(sessions_->reads, 1);
    EXPECT_TRUE(sessions_->last_all);
    EXPECT_EQ(w_->Wizard().WizardStep, 1);
    EXPECT_EQ(Sent("ACTIVEPROFILE"), c.sent);
    EXPECT_EQ(w_->ActiveProfileGrp()->ItemIndex(), c.item);
    EXPECT_EQ(Values()[kActiveProfile].EditValue, c.value);
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, AFailedOrImpossibleReadKeepsTheStep) {
  Open();
  sessions_->fail = true;
  // RBread_osn asks for the partial read, which last_all shows. The failing sessions keep step 0
  // and the menu, and no query follows.
  w_->Start().RBread_osn->setChecked(true);
  Next();
  EXPECT_EQ(sessions_->reads, 1);
  EXPECT_FALSE(sessions_->last_all);
  EXPECT_EQ(w_->Wizard().WizardStep, 0);
  EXPECT_EQ(w_->Start().PageControl2->currentIndex(), StartPage::kMenu);
  EXPECT_FALSE(w_->PredBtn()->isEnabled());
  EXPECT_TRUE(w_->NextBtn()->isEnabled());
  EXPECT_FALSE(Sent("ACTIVEPROFILE"));

  // A port that cannot open shows the error before the sessions are reached, so reads stays at 1
  // and the step at 0.
  w_->Start().NumCom->setValue(200);
  dialogs_.Clear();
  Next();
  EXPECT_EQ(dialogs_.shown(), QStringList{"error: Не могу открыть порт COM200"});
  EXPECT_EQ(sessions_->reads, 1);
  EXPECT_EQ(w_->Wizard().WizardStep, 0);
}

TEST_F(WizardTest, ToolActionsShowTheirPageOnly) {
  // Each tool radio jumps straight to its page with no step and no exchange; only Pred is enabled,
  // and it emits WizardBack once.
  const std::pair<const char*, int> actions[] = {{"rbViewStateTARV", MainWindow::kViewStateTARVPage},
                                                 {"RBREAD_Journal", MainWindow::kEventsJournalPage},
                                                 {"RBREAD_Profiles", MainWindow::kSaveParamPage}};
  for (const auto& [radio, page] : actions) {
    Open();
    w_->Start().findChild<QRadioButton*>(radio)->setChecked(true);
    Next();
    EXPECT_EQ(Page(), page) << radio;
    EXPECT_EQ(w_->Wizard().WizardStep, 0);
    EXPECT_FALSE(w_->NextBtn()->isEnabled());
    EXPECT_TRUE(w_->PredBtn()->isEnabled());
    EXPECT_TRUE(console_->Commands().empty());
    QSignalSpy back(w_.get(), &MainWindow::WizardBack);
    Pred();
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(Page(), MainWindow::kStartPage);
    EXPECT_TRUE(w_->NextBtn()->isEnabled());
    EXPECT_FALSE(w_->PredBtn()->isEnabled());
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, SignalMonitorFollowsOnlyACompletePortName) {
  struct Case {
    const char* name;
    std::optional<std::string> vconsole;  // nothing: unanswered
    bool cut;
    bool dest_sent;
  };
  // The console's VCONSOLE reply decides pass-through; only a complete RS232 answer leads to
  // RS232_DEST MODEM. An empty answer, no answer, or one still arriving in 8 chunks 100 ms apart
  // at the time-out, leaves pass-through off.
  const Case cases[] = {{"RS232", "RS232", false, true},
                        {"empty", "", false, false},
                        {"unanswered", std::nullopt, false, false},
                        {"cut off", "RS232", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::ConsoleConfig config{"3.07", ""};
    if (c.vconsole) config.vconsole = *c.vconsole;
    else config.silent_on = {"VCONSOLE"};
    emu::ConsoleBehaviour behaviour;
    if (c.cut) behaviour = emu::ConsoleBehaviour{.chunks = 8, .gap = 100ms};  // still sending at the time-out
    StartConsole(config, behaviour);
    Open([](MainWindow& w) {
      // The password edit is added under the save page before the first show; its text must come
      // back as the first command sent.
      auto* password = new QLineEdit("40917263", w.PageWidget(MainWindow::kSaveParamPage));
      password->setObjectName("PasswdEdit");
    });
    ASSERT_TRUE(w_->OpenComPort());
    w_->Start().rbCSQView->setChecked(true);
    Next();
    EXPECT_EQ(Page(), MainWindow::kViewCSQTARVPage);
    EXPECT_EQ(w_->Wizard().WizardStep, 0);
    EXPECT_FALSE(w_->NextBtn()->isEnabled());
    const std::vector<std::string> sent = Commands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "PASSWORD 40917263");
    EXPECT_EQ(Sent("RS232_DEST MODEM"), c.dest_sent);
    EXPECT_EQ(w_->Wizard().ModemPassThrough, c.dest_sent);
    // The password is not shown.
    EXPECT_FALSE(w_->Terminal().Memo1()->toPlainText().contains("40917263"));
    // The log shows the password command masked with a star.
    EXPECT_TRUE(w_->Terminal().Memo1()->toPlainText().contains("PASSWORD *"));
    TearDown();
    SetUp();
  }
}

TEST_F(WizardTest, WizardAndExchangeCommandsStayDisabledThroughAStep) {
  // A 150 ms delay per reply keeps the step busy long enough for the 20 ms probe to sample more
  // than ten times.
  StartConsole(emu::ConsoleConfig{"2.09", ""}, emu::ConsoleBehaviour{.delay = 150ms});
  Open();
  QPushButton read_button("Считать", w_.get());
  w_->AddPortCommand(&read_button);
  // Two asked indices plus the active-profile query make exactly three commands; the probe's
  // clicks must add none.
  sessions_->asked = {0, 1};
  int checks = 0, enabled_seen = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Samples only while the guard reports an exchange in progress.
    if (!w_->Guard().Busy()) return;
    ++checks;
    // Adds up the six controls' enabled flags, so any control left enabled during the step makes
    // the sum non-zero.
    enabled_seen += w_->NextBtn()->isEnabled() + w_->PredBtn()->isEnabled() + read_button.isEnabled() +
                    w_->Terminal().BitBtn2()->isEnabled() + w_->PortOpenBtn()->isEnabled() +
                    w_->PortCloseBtn()->isEnabled();
    // A click that arrives meanwhile does nothing.
    w_->NextBtnClick();
    w_->PredBtnClick();
  });
  probe.start(20);
  // The probe can fire only if Next processes events while the exchanges run.
  Next();
  probe.stop();
  EXPECT_GT(checks, 10);
  EXPECT_EQ(enabled_seen, 0);
  EXPECT_EQ(sessions_->reads, 1);
  EXPECT_EQ(w_->Wizard().WizardStep, 1);
  const std::vector<std::string> expected = {"HARDNUM", "VER", "ACTIVEPROFILE"};
  EXPECT_EQ(Commands(), expected);
  EXPECT_TRUE(w_->NextBtn()->isEnabled());
  EXPECT_TRUE(w_->PredBtn()->isEnabled());
  EXPECT_TRUE(read_button.isEnabled());
}

TEST_F(WizardTest, ModelButtonsAndStartModeClicks) {
  Open();
  // The model buttons switch the ports tabs at once, before any wizard step.
  w_->Start().rbTARV5E->setChecked(true);
  EXPECT_EQ(w_->DeviceModel(), 1);
  EXPECT_FALSE(w_->Ports().TabVisible(PortsPage::kModemTab));
  EXPECT_TRUE(w_->Ports().TabVisible(PortsPage::kEthernetTab));
  w_->Start().rbTARV5G->setChecked(true);
  EXPECT_TRUE(w_->Ports().TabVisible(PortsPage::kModemTab));
  EXPECT_FALSE(w_->Ports().TabVisible(PortsPage::kEthernetTab));

  // Choosing the CSD client start mode resets the call gate value from 1 to 0.
  Values()[kCallGate].EditValue = "1";
  w_->Start().SetStartModeChecked("rbStartPage_G_CSD_E_CLIENT", true);
  EXPECT_EQ(Values()[kCallGate].EditValue, "0");
  w_->Start().SetStartModeChecked("rbStartPage_G_Server", true);
  // Clicking the client radio unchecks every other start mode, and CheckedStartMode(2) then finds
  // none.
  w_->Start().findChild<QRadioButton*>("rbStartPage_G_Client")->click();
  for (const char* name : {"rbStartPage_G_Server", "rbStartPage_G_CSD", "rbStartPage_G_CSD_E_CLIENT"})
    EXPECT_FALSE(w_->Start().StartRadio(name)->isChecked()) << name;
  EXPECT_EQ(w_->Start().CheckedStartMode(2), nullptr);
  // An empty page goes on to the broker page.
  w_->Start().rbTARV5GE->setChecked(true);
  PassStep0();
  Next();
  Next();
  EXPECT_EQ(Page(), MainWindow::kBrokerPage);

  dialogs_.Clear();
  // The about action shows one information dialog with the program's title and version.
  w_->AboutBtn()->trigger();
  EXPECT_EQ(dialogs_.shown(), QStringList{"information: Настройка контроллера TARV-5\n\rВерсия 4.19.06.17"});
}

}  // namespace
}  // namespace tarv::balvik

namespace tarv::balvik {
namespace {

// The wizard through the real sessions: the values the console holds shape the pages.
TEST_F(WizardTest, ARealReadShapesThePages) {
  emu::ConsoleConfig config{"3.07", ""};
  // Each set value must show up in a control after the real read. STOPTIME gives the end hour 18,
  // PINCODE the PIN, PARAM_TYPE 2 the contact's output kind, and ACTIVEPROFILE 3 item 2, as in the
  // scripted cases.
  config.set_values = {{"INTERNAL_PORT", "10001"}, {"STOPTIME", "18"}, {"PARAM_TYPE 2", "D_OUT"},
                       {"PINCODE", "0000"}, {"ACTIVEPROFILE", "3"}};
  StartConsole(config);
  w_ = std::make_unique<MainWindow>();
  auto sessions = std::make_unique<WindowSessions>(*w_);  // gone before the window, as in main
  w_->SetSessions(sessions.get());
  w_->FormCreate();
  w_->Start().NumCom->setValue(kCom);
  w_->Start().TimeOutEdt->setValue(kMinTimeoutMs);
  w_->show();
  Next();
  // On failure, the message lists the dialogs shown, which tell why the read stopped.
  ASSERT_EQ(w_->Wizard().WizardStep, 1) << dialogs_.shown().join("; ").toStdString();
  EXPECT_EQ(w_->Firmware().FirmwareVersion, 307);
  EXPECT_EQ(w_->ActiveProfileGrp()->ItemIndex(), 2);
  EXPECT_TRUE(w_->Start().StartRadio("rbStartPage_G_Server")->isChecked());
  // ZavNum shows a value the console holds by default, since none is set in this test.
  EXPECT_EQ(w_->Common().ZavNum->text(), "100234");
  EXPECT_TRUE(w_->Broker().rbIntervalWorkTime->isChecked());
  EXPECT_EQ(w_->Broker().EndHour->value(), 18);
  EXPECT_EQ(w_->Ports().PinKod->text(), "0000");
  EXPECT_EQ(w_->Contacts().Contact(2).cbModeK->count(), 7);
  Next();  // the common page
  Next();  // a server mode: the ports page
  EXPECT_EQ(Page(), MainWindow::kPortsPage);
  EXPECT_FALSE(w_->Ports().gbMODEM_SERVER->isHidden());
  // Index 33 is kModemCon, which reads FALSE once this server mode reaches the ports page.
  EXPECT_EQ(Values()[33].EditValue, "FALSE");
  Next();
  Next();  // the save page collects the controls
  // Indices 8, 24 and 64 take the read PIN, stop hour and contact type, replacing the values
  // FreshStart found for 8 and 24.
  EXPECT_EQ(Values()[8].EditValue, "0000");
  EXPECT_EQ(Values()[24].EditValue, "18");
  EXPECT_EQ(Values()[64].EditValue, "D_OUT");
  // The sessions go before the window, as in main; w_ is then empty, so TearDown has nothing of
  // the window left to hide or reset.
  w_->hide();
  sessions.reset();
  w_.reset();
}

}  // namespace
}  // namespace tarv::balvik
