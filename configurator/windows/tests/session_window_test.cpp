/*
 * Builds the whole main window with its sessions and runs it against the emulated console that
 * StartConsole sets up, with short waits and the minimum time-out. Clicks on exchange buttons
 * return only when the exchange ends, so timers started before a click run inside it and observe
 * or interrupt the work in progress. Dialogs are scripted: each queued answer goes to the next
 * question in order, and every box shown is recorded for checking. The cases cover reading,
 * writing and refused values, closing during an exchange, the save page layout, start-mode and
 * default storage in files, the Ethernet button and accessible names.
 */
#include "configurator/windows/session_window.h"

#include <QApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "configurator/core/config_file.h"
#include "configurator/windows/broker_page.h"
#include "configurator/windows/ports_page.h"
#include "configurator/windows/radio_group.h"
#include "configurator/windows/start_page.h"
#include "configurator/windows/tests/window_fixture.h"
#include "emulator/console/console_model.h"
#include "platform/ini_file.h"
#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik {
namespace {

class SessionWindowTest : public testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    window_ = std::make_unique<MainWindow>();
    // Sessions are built over the window and handed to it before FormCreate; the factory wait is
    // 50 ms and the Ethernet pause 1 ms.
    sessions_ = std::make_unique<WindowSessions>(*window_, SessionTiming{.factory_wait_ms = 50, .ethernet_pause_ms = 1});
    window_->SetSessions(sessions_.get());
    window_->FormCreate();
    window_->show();
    window_->Start().NumCom->setValue(kCom);
    window_->Start().TimeOutEdt->setValue(kMinTimeoutMs);
  }
  void TearDown() override {
    // Sessions are built on a reference to the window, so they are destroyed first.
    sessions_.reset();
    window_.reset();
    HomeFixture::TearDown();
  }

  std::string Read(const std::filesystem::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  QString Path(const char* name) const { return QString::fromStdString((home_ / name).string()); }
  SavePage& Page() { return sessions_->Page(); }
  // Runs click; act runs once, inside it, when the device has heard `after` commands.
  void WhileDeviceWorks(std::size_t after, const std::function<void()>& click, const std::function<void()>& act) {
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      // Polled every 10 ms while click blocks; acted makes act run only once, as soon as the
      // device has heard `after` commands.
      if (acted || Heard() < after) return;
      acted = true;
      act();
    });
    watch.start(10);
    click();
    watch.stop();
    // Fails if the exchange ended before the device heard that many commands.
    EXPECT_TRUE(acted);
  }

  qtui::ScriptedDialogs dialogs_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<WindowSessions> sessions_;
};

TEST_F(SessionWindowTest, ReadButtonFillsTheWindowAndHoldsTheOtherCommands) {
  StartConsole(emu::ConsoleConfig{.version = "3.22", .answers = {{"BROKER_PORT", "7001\r\n"}}});
  // With the port closed, Read is disabled while Default stays enabled.
  EXPECT_FALSE(Page().ReadDataBtn->isEnabled());  // the port is closed
  EXPECT_TRUE(Page().DefaultBtn->isEnabled());
  ASSERT_TRUE(window_->OpenComPort());
  ASSERT_TRUE(Page().ReadDataBtn->isEnabled());
  bool others_enabled = false;
  int checks = 0;
  QTimer during;
  // Samples every 100 ms during the read: any enabled command, an enabled Write or Ethernet
  // button, or a hidden progress bar counts as a breach.
  QObject::connect(&during, &QTimer::timeout, [&] {
    ++checks;
    for (QWidget* w : Page().Commands()) others_enabled = others_enabled || w->isEnabled();
    others_enabled = others_enabled || Page().WriteDataBtn->isEnabled() || sessions_->SaveToVANTORBtn()->isEnabled() ||
                     window_->RbProgressBar1()->isHidden();
  });
  during.start(100);
  Page().ReadDataBtn->click();
  during.stop();
  // More than five samples show the read lasted long enough for the check to mean something.
  EXPECT_GT(checks, 5);
  EXPECT_FALSE(others_enabled);
  EXPECT_EQ(window_->Broker().BrokerPort->value(), 7001);
  // The BROKER_PORT reply lands both in the spin box and in row 21's DeviceValue, and version
  // "3.22" becomes 322.
  EXPECT_EQ(window_->Configuration()[21].DeviceValue, "7001");
  EXPECT_EQ(window_->Firmware().FirmwareVersion, 322);
  EXPECT_EQ(window_->StatusPanel(1), "Чтение завершено");
  EXPECT_TRUE(window_->RbProgressBar1()->isHidden());
  EXPECT_TRUE(Page().DefaultBtn->isEnabled());
  EXPECT_TRUE(Page().ProfilePnl->isVisibleTo(&Page()));
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

TEST_F(SessionWindowTest, RefusedValueIsAWriteErrorAndGoesOutAgain) {
  // Both refusal replies are tried on a fresh console.
  for (const char* refusal : {"ERROR", "ACCESS DENIED"}) {
    SCOPED_TRACE(refusal);
    dialogs_.Clear();
    StartConsole(emu::ConsoleConfig{.version = "3.22", .answers = {{"BROKER_PORT 7000", std::string(refusal) + "\r\n"}}});
    ASSERT_TRUE(window_->OpenComPort());
    Config& values = window_->Configuration();
    // Device values are made equal to the edit values, so only rows 20 and 21 count as changed.
    for (TConfig& p : values) p.DeviceValue = p.EditValue;
    values[21] = {.EditValue = "7000", .DeviceValue = "10003"};          // BROKER_PORT, refused
    values[20] = {.EditValue = "10.0.0.5", .DeviceValue = "127.0.0.1"};  // BROKER_IP, taken
    // Two changed-only writes: the refused port is sent each time and gives one write error each
    // time, while the accepted IP goes out only once.
    for (int write = 0; write < 2; ++write) {
      dialogs_.Answer({true});  // only the changed data
      Page().WriteDataBtn->click();
      EXPECT_EQ(dialogs_.shown().filter("error:"),
                QStringList{"error: Не удалось записать некоторые параметры. Ошибок записи: 1"});
      EXPECT_EQ(window_->StatusPanel(1), "Запись закончилась неудачей");
      dialogs_.Clear();
    }
    const auto sent = console_->Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "BROKER_PORT 7000"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "BROKER_IP 10.0.0.5"), 1);
    EXPECT_NE(values[21].DeviceValue, "7000");
    EXPECT_EQ(values[20].DeviceValue, "10.0.0.5");
  }
}

TEST_F(SessionWindowTest, RefusedValueStaysUnwrittenWhateverItsOrigin) {
  // Row index of CALLGATE in the configuration.
  constexpr int kCallGate = 106;
  // Each origin leaves CALLGATE "1" as both the edit and the device value.
  struct Case {
    const char* origin;
    std::function<void()> fill;
  };
  const Case cases[] = {
      {"a loaded file",
       [&] {
         const emu::ConsoleModel device{emu::ConsoleConfig{.version = "3.22"}};
         ConfigRecord record;
         // The file holds the device's own values, so loading it changes nothing the device does
         // not already have.
         for (int i = 0; i < kParamCount; ++i) record.values[i] = device.Value(ParamNames(i));
         record.values[1] = "TARV-5 GSM V3.22";  // VER, as a file saved after a read holds it
         record.values[kCallGate] = "1";
         platform::IniFile file;
         WriteConfigRecord(file, record);
         ASSERT_EQ(file.Save((home_ / "unit.tarv").string()), 0);
         dialogs_.ChooseFiles({Path("unit.tarv")});
         Page().LoadDefaultBtn2->click();
       }},
      {"a read", [&] { Page().ReadDataBtn->click(); }},
  };
  const auto count_sent = [&] {
    const auto sent = console_->Commands();
    return std::count(sent.begin(), sent.end(), "CALLGATE 1");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    StartConsole(emu::ConsoleConfig{
        .version = "3.22", .answers = {{"CALLGATE 1", "ERROR\r\n"}}, .set_values = {{"CALLGATE", "1"}}});
    ASSERT_TRUE(window_->OpenComPort());
    c.fill();
    TConfig& gate = window_->Configuration()[kCallGate];
    ASSERT_EQ(gate.EditValue, "1");
    ASSERT_EQ(gate.DeviceValue, "1");
    ASSERT_EQ(window_->Firmware().FirmwareVersion, 322);
    dialogs_.Clear();
    // A full write sends CALLGATE once, although its edit and device values are equal, and the
    // refusal counts as one error.
    dialogs_.Answer({false, true, false});  // not only the changed data; all; no journal clear
    Page().WriteDataBtn->click();
    EXPECT_EQ(dialogs_.shown().filter("Ошибок записи"),
              QStringList{"error: Не удалось записать некоторые параметры. Ошибок записи: 1"});
    EXPECT_EQ(window_->StatusPanel(1), "Запись закончилась неудачей");
    EXPECT_EQ(count_sent(), 1);
    // The changed data: the refused value again, and nothing that went in.
    const std::size_t before = Heard();
    dialogs_.Answer({true});
    Page().WriteDataBtn->click();
    std::vector<std::string> values_sent;
    const auto sent = console_->Commands();
    // Keeps only the commands of the second write, leaving out the session commands sent around
    // every write.
    for (auto it = sent.begin() + static_cast<long>(before); it != sent.end(); ++it)
      if (*it != "ACCESSENABLED" && *it != "DEBUG 0" && !it->starts_with("HANDLEMODE ") &&
          !it->starts_with("HARDNUM ") && !it->starts_with("SAVEPROFILE "))
        values_sent.push_back(*it);
    EXPECT_EQ(values_sent, std::vector<std::string>{"CALLGATE 1"});
    // The refused value stays changed even though its edit and device values are equal.
    EXPECT_TRUE(gate.Changed());
  }
  // A device that takes it: written once, and then no more.
  StartConsole(emu::ConsoleConfig{.version = "3.22"});
  ASSERT_TRUE(window_->OpenComPort());
  for (int write = 0; write < 2; ++write) {
    dialogs_.Answer({true});
    Page().WriteDataBtn->click();
  }
  EXPECT_EQ(count_sent(), 1);
  EXPECT_EQ(window_->StatusPanel(1), "Запись завершена");
  EXPECT_FALSE(window_->Configuration()[kCallGate].Changed());
}

TEST_F(SessionWindowTest, CloseDuringAReadAsksThenStopsAtOnceAndFreesThePort) {
  // Each reply is delayed 50 ms, so the read is still running when the close comes after eight
  // commands.
  StartConsole(emu::ConsoleConfig{.version = "3.22"}, emu::ConsoleBehaviour{.delay = std::chrono::milliseconds(50)});
  ASSERT_TRUE(window_->OpenComPort());
  std::size_t heard_at_close = 0;
  bool second_opened = false;
  WhileDeviceWorks(8, [&] { Page().ReadDataBtn->click(); }, [&] {
    dialogs_.Answer({true});
    window_->close();
    heard_at_close = Heard();
    // A second program takes the port at once.
    ConsoleLink second;
    // The second link opens the same port at once, which proves the close released it.
    second_opened = second.OpenComPort(window_->Start().Serial());
  });
  EXPECT_EQ(dialogs_.shown(), QStringList{"question: Прервать обмен с TARV-5 и выйти из программы?"});
  EXPECT_TRUE(second_opened);
  EXPECT_FALSE(window_->Link().IsOpen());
  EXPECT_TRUE(qtui::WaitFor([&] { return window_->isHidden(); }));
  // No command reached the device after the close.
  EXPECT_LE(Heard(), heard_at_close);  // nothing after the close
}

TEST_F(SessionWindowTest, NoToTheExitQuestionLeavesTheRunningExchangeWhole) {
  StartConsole(emu::ConsoleConfig{.version = "3.22", .answers = {{"BROKER_PORT", "7001\r\n"}}});
  // One repeat, so a second BROKER_PORT would show up in the command count.
  window_->Start().RepeatEdt->setValue(1);
  ASSERT_TRUE(window_->OpenComPort());
  // The close comes inside the wait for BROKER_PORT's reply ...
  QMetaObject::Connection sent;
  sent = QObject::connect(&window_->Link(), &ConsoleLink::LogLine, [&](const QString& line) {
    // Lines starting "[<<]" are outgoing; the close is queued once BROKER_PORT has been sent, and
    // the connection is dropped so it fires only once.
    if (!line.startsWith("[<<]") || !line.endsWith(" BROKER_PORT")) return;
    QObject::disconnect(sent);
    // Posted through the event loop, so the close runs while the read waits for the reply rather
    // than inside the log signal.
    QTimer::singleShot(0, window_.get(), [&] { window_->close(); });
  });
  // ... and the box stays up for seconds, longer than the time-out and the input log's delay.
  bool taken_under_the_box = false;
  dialogs_.WhileNextQuestionUp([&] {
    // The condition never holds, so this waits the full 3000 ms while the question box is up.
    qtui::WaitFor([] { return false; }, 3000);
    // The reply that came in under the box is kept in the link's reply text.
    taken_under_the_box = window_->Link().ReplyText().startsWith("7001");
  });
  dialogs_.Answer({false});
  Page().ReadDataBtn->click();
  EXPECT_EQ(dialogs_.shown(), QStringList{"question: Прервать обмен с TARV-5 и выйти из программы?"});
  EXPECT_TRUE(taken_under_the_box);
  const auto commands = console_->Commands();
  // Answering no lets the read go on with the reply already taken: BROKER_PORT is not sent again
  // and its value is applied.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "BROKER_PORT"), 1);
  EXPECT_EQ(window_->Broker().BrokerPort->value(), 7001);
  EXPECT_EQ(window_->StatusPanel(1), "Чтение завершено");
  EXPECT_FALSE(window_->isHidden());
  // Logged once, as any reply.
  EXPECT_EQ(window_->Terminal().Memo1()->toPlainText().count(QRegularExpression("\\[>>\\] \\S+ 7001")), 1);
}

TEST_F(SessionWindowTest, CloseDuringAWriteIsRefusedWithTheReason) {
  StartConsole(emu::ConsoleConfig{.version = "3.22"}, emu::ConsoleBehaviour{.delay = std::chrono::milliseconds(50)});
  ASSERT_TRUE(window_->OpenComPort());
  // Only row 21 differs from the device, so the write is short and takes a single changed-only
  // question.
  for (TConfig& p : window_->Configuration()) p.DeviceValue = p.EditValue;
  window_->Configuration()[21].EditValue = "7000";
  QString reason;
  dialogs_.Answer({true});
  WhileDeviceWorks(3, [&] { Page().WriteDataBtn->click(); }, [&] {
    window_->close();
    reason = window_->StatusPanel(2);
  });
  // During a write the close is refused, and the reason is shown in status panel 2.
  EXPECT_EQ(reason, "Идет запись: выход недоступен");
  EXPECT_FALSE(window_->isHidden());
  EXPECT_EQ(console_->Commands().back(), "HANDLEMODE FALSE");  // the write ran to its end
  // The reason is cleared once the write has ended.
  EXPECT_EQ(window_->StatusPanel(2), "");
  EXPECT_EQ(dialogs_.shown(), QStringList{"question: Записать только измененные данные в контроллер?"});
  window_->close();  // once it has ended, the close goes through
  EXPECT_TRUE(window_->isHidden());
}

// w lies wholly inside the window and inside every widget around it, so no scrolling is needed to reach it.
bool WhollyInView(const QWidget* w) {
  const QWidget* window = w->window();
  const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
  QRect view = window->rect();
  for (const QWidget* p = w->parentWidget(); p != window; p = p->parentWidget())
    view &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return w->isVisible() && view.contains(own);
}

TEST_F(SessionWindowTest, SavePageButtonsAreInViewAtTheFirstSize) {
  // Opens the save page at a version that shows the profile panel, at the window's first size.
  window_->PageControl1()->setCurrentIndex(MainWindow::kSaveParamPage);
  window_->Firmware().FirmwareVersion = 322;
  Page().ProfilePnl->show();
  QApplication::processEvents();
  SavePage& p = Page();
  for (QWidget* b : std::initializer_list<QWidget*>{p.LoadProfileBtn, p.SaveProfileBtn, p.CheckProfileBtn,
                                                   p.SaveCurrDataToDefaultBtn, p.SaveAsBtn, p.LoadDefaultBtn2,
                                                   p.DefaultDataBtn, p.ReadDataBtn, p.WriteDataBtn, p.WriteDataBtn2})
    EXPECT_TRUE(WhollyInView(b)) << b->objectName().toStdString() << " of a window of " << window_->width() << "x"
                                 << window_->height();
}

TEST_F(SessionWindowTest, StartModeTravelsThroughAFile) {
  StartPage& start = window_->Start();
  start.rbTARV5GE->setChecked(true);
  // Start modes are named by their radio's object name.
  start.SetStartModeChecked("rbStartPage_G_BROKER_E_BROKER", true);
  window_->Configuration()[106].EditValue = "5";
  dialogs_.ChooseFiles({Path("ge.tarv")});
  Page().SaveAsBtn->click();
  EXPECT_TRUE(window_->ConfigStored());
  // The file holds the model as reg, the mode number and the start-mode radio's name, each on its
  // own CR LF line.
  EXPECT_NE(Read(home_ / "ge.tarv").find("\r\nreg=2\r\nmode=2\r\nstartmode=rbStartPage_G_BROKER_E_BROKER\r\n"),
            std::string::npos);
  // Changes the model and start mode, so the load below must restore both from the file.
  start.rbTARV5G->setChecked(true);
  start.SetStartModeChecked("rbStartPage_G_SERVER_E_CLIENT", true);
  dialogs_.ChooseFiles({Path("ge.tarv")});
  Page().LoadDefaultBtn2->click();
  EXPECT_TRUE(start.rbTARV5GE->isChecked());
  EXPECT_EQ(window_->DeviceModel(), 2);
  EXPECT_TRUE(start.StartRadio("rbStartPage_G_BROKER_E_BROKER")->isChecked());
  EXPECT_FALSE(start.StartRadio("rbStartPage_G_CSD_E_CLIENT")->isChecked());
  EXPECT_EQ(window_->Configuration()[106].EditValue, "5");
  // The same file without the start-mode name: mode 2 ends on the CSD mode, whose click zeroes CALLGATE.
  std::string old = Read(home_ / "ge.tarv");
  // Cuts out the whole startmode line, including its CR LF.
  old.erase(old.find("startmode="), std::string("startmode=rbStartPage_G_BROKER_E_BROKER\r\n").size());
  std::ofstream(home_ / "old.tarv", std::ios::binary) << old;
  dialogs_.ChooseFiles({Path("old.tarv")});
  Page().LoadDefaultBtn2->click();
  EXPECT_TRUE(start.StartRadio("rbStartPage_G_CSD_E_CLIENT")->isChecked());
  // Loading without a name leaves the CSD start mode selected, and its click sets CALLGATE to 0.
  EXPECT_EQ(window_->Configuration()[106].EditValue, "0");
}

TEST_F(SessionWindowTest, DefaultsSurviveTheFormStorageAtClose) {
  window_->Configuration()[0].EditValue = "4242";
  // Stores the current values as defaults, which are written to Balvik.ini when the window closes.
  Page().SaveCurrDataToDefaultBtn->click();
  window_->close();
  const std::string ini = Read(home_ / "Balvik.ini");
  // The defaults section keeps model, mode, start mode and HARDNUM from row 0, and the form's own
  // section is written beside it without removing them.
  EXPECT_NE(ini.find("[DefZn]\r\nreg=0\r\nmode=0\r\nstartmode=rbStartPage_G_Client\r\nHARDNUM=4242\r\n"),
            std::string::npos);
  EXPECT_NE(ini.find("[TForm1]"), std::string::npos);
  // The password is kept protected, never in clear.
  EXPECT_EQ(ini.find("40917263"), std::string::npos);
}

TEST_F(SessionWindowTest, EthernetButtonSendsTheTabsSettings) {
  StartConsole(emu::ConsoleConfig{.version = "3.22"});
  ASSERT_TRUE(window_->OpenComPort());
  // Ethernet model, client work mode (index 1) and a remote IP.
  window_->Start().rbTARV5E->setChecked(true);
  window_->Ports().rgEthernetWorkMode->SetItemIndex(1);
  window_->Ports().EREMOTE_IPEdt->setText("10.0.0.9");
  sessions_->SaveToVANTORBtn()->click();
  const auto sent = console_->Commands();
  // After the first ten commands and before the last three come exactly the client settings; the
  // sequence ends by turning Ethernet control off.
  const std::vector<std::string> client(sent.begin() + 10, sent.end() - 3);
  EXPECT_EQ(client, (std::vector<std::string>{"REMOTE_PORT 10001", "REMOTE_IP 10.0.0.9", "CLIENT_ACTIVE 1"}));
  EXPECT_EQ(sent.back(), "ETH_CONTROL FALSE");
}

TEST_F(SessionWindowTest, PasswordMaskedWithItsFirstRunValueAndNamedControls) {
  // The first-run password is shown masked; the check box switches it to plain text.
  EXPECT_EQ(Page().PasswdEdit->text(), "40917263");
  EXPECT_EQ(Page().PasswdEdit->echoMode(), QLineEdit::Password);
  Page().cbVisiblePassChars1->click();
  EXPECT_EQ(Page().PasswdEdit->echoMode(), QLineEdit::Normal);
  SavePage& p = Page();
  // Each listed button needs a non-empty accessible name.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           p.ReadDataBtn, p.WriteDataBtn, p.SaveCurrDataToDefaultBtn, p.SaveAsBtn, p.LoadDefaultBtn2, p.DefaultDataBtn,
           p.WriteDataBtn2, p.LoadProfileBtn, p.SaveProfileBtn, p.CheckProfileBtn, p.CheckBox1, p.DefaultBtn,
           p.cbVisiblePassChars1})
    EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
  EXPECT_EQ(p.PasswdEdit->accessibleName(), "Пароль :");
  EXPECT_EQ(sessions_->SaveToVANTORBtn()->accessibleName(), "Записать конфигурацию в модуль ETHERNET");
}

}  // namespace
}  // namespace tarv::balvik
