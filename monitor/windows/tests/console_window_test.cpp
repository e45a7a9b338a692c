// The console window in Quelm's main window, offscreen, against the real Dorvel and tarv-emu devices
// that answer from their console store.
#include "monitor/windows/console_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "monitor/windows/console_wiring.h"
#include "monitor/windows/main_window.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/qt/testing/wait_for.h"
#include "platform/read_file.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "platform/testing/test_socket.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using namespace std::chrono_literals;
using qtui::WaitFor;

// One broker and its devices for the whole suite: 999 slow, 1001 and 1003 answering, 1002 silent.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  // Started once for the whole suite. Each device must print its "time" line before the next one
  // starts, so the devices connect in this order.
  static void SetUpTestSuite() {
    broker_ = new testing::BrokerProcess();
    ASSERT_TRUE(broker_->Start());
    // Device 999 answers after 150 ms, and 1002 never answers.
    const std::vector<std::vector<std::string>> devices = {
        {"--id", "999", "--serial", "9", "--reply", "console", "--reply-delay-ms", "150"},
        {"--id", "1001", "--serial", "1", "--reply", "console"},
        {"--id", "1002", "--serial", "2", "--reply", "none"},
        {"--id", "1003", "--serial", "3", "--reply", "console"},
    };
    for (const auto& options : devices) {
      devices_.push_back(std::make_unique<testing::EmulatorProcess>());
      ASSERT_TRUE(devices_.back()->StartDevice(broker_->device_port(), options));
      ASSERT_TRUE(devices_.back()->WaitForLine("time", 5000ms));
    }
  }
  static void TearDownTestSuite() {
    // The emulators are stopped before their broker is deleted.
    devices_.clear();
    delete broker_;
    broker_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Points the settings at a file inside this test's folder, not at the broker's settings.
    qputenv("QOR_SETTINGS", folder_.filePath("no-broker.conf").toUtf8());
    window_ = std::make_unique<TForm1>(QStringList{QString::number(broker_->client_port())}, folder_.path());
    // console_ does not own the console.
    console_ = WireConsoleAndWhiteList(*window_).console;
    // Every test waits for all four shared devices to be listed.
    ASSERT_TRUE(WaitFor([&] { return window_->Table().RowCount() == 4; }));
    window_->GridView1HeaderClick(0);  // 999, 1001, 1002, 1003
    // The 800 ms answer wait is well above the 150 ms delay of device 999.
    console_->Session().SetTimings({.wait_answer_ms = 800, .auto_package_ms = 100});
  }
  // The console is closed before the window.
  void TearDown() override {
    console_->close();
    window_->close();
  }

  // ConsolMnuClick on a row, without the modal loop.
  void OpenOn(int row) {
    window_->SelectRow(row);
    console_->Session().SetTarget(window_->Table().Row(row).DeviceId);
    console_->show();
  }
  QStringList Log() const { return console_->LogLines(); }
  bool LogHas(const QString& line) const { return Log().contains(line); }
  bool WaitForLog(const QString& line, int ms = 5000) {
    return WaitFor([&] { return LogHas(line); }, ms);
  }
  // Switches the mode, puts history in the command list, then presses the send button.
  void StartPackage(ConsoleMode mode, const QString& history) {
    console_->ModeButton(mode)->click();
    console_->CmdList()->setPlainText(history);
    console_->SendListOfCmd()->click();
  }

  static testing::BrokerProcess* broker_;
  static std::vector<std::unique_ptr<testing::EmulatorProcess>> devices_;
  qtui::ScriptedDialogs dialogs_;
  QTemporaryDir folder_;
  std::unique_ptr<TForm1> window_;
  TForm3* console_ = nullptr;
};

testing::BrokerProcess* ConsoleWindowTest::broker_ = nullptr;
std::vector<std::unique_ptr<testing::EmulatorProcess>> ConsoleWindowTest::devices_;

TEST_F(ConsoleWindowTest, CommandAndItsAnswerInTheLogHistoryAndSavedLog) {
  OpenOn(1);
  EXPECT_EQ(console_->windowTitle(), "Консоль управления TARV 1001");
  // Typed characters go through key events, and insert adds the rest without them.
  QTest::keyClicks(console_->SendStrEdit(), "COMMENTS ");
  console_->SendStrEdit()->insert("Склад 3");
  QTest::keyClick(console_->SendStrEdit(), Qt::Key_Return);
  // The device stores the comment and answers with it.
  ASSERT_TRUE(WaitForLog(">> Склад 3"));
  // The next send waits until the button is enabled again.
  ASSERT_TRUE(WaitFor([&] { return console_->SendListOfCmd()->isEnabled(); }));
  console_->SendStrEdit()->setText("COMMENTS");
  console_->SendListOfCmd()->click();
  // The plain COMMENTS command makes the device repeat its stored comment, so that answer appears
  // twice.
  ASSERT_TRUE(WaitFor([&] { return Log().count(">> Склад 3") == 2; }));
  EXPECT_EQ(Log(), (QStringList{"<< COMMENTS Склад 3", ">> Склад 3", "<< COMMENTS", ">> Склад 3"}));
  // Both sent commands are kept in the history, one per line.
  EXPECT_EQ(console_->CmdList()->toPlainText(), "COMMENTS Склад 3\nCOMMENTS");

  const QString saved = folder_.filePath("console.txt");
  // The scripted file dialog returns this path, and its title is checked below.
  dialogs_.ChooseFiles({saved});
  console_->SaveLogMnu()->trigger();
  EXPECT_EQ(dialogs_.last_file_dialog().title, "Сохранить лог");
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(saved.toStdString(), bytes), 0);
  // Each log line is written with its "<< " or ">> " prefix and a CRLF ending.
  EXPECT_EQ(bytes, "<< COMMENTS \xD1\xEA\xEB\xE0\xE4 3\r\n>> \xD1\xEA\xEB\xE0\xE4 3\r\n<< COMMENTS\r\n>> \xD1\xEA\xEB\xE0\xE4 3\r\n");

  // Closing the console writes the history to Quelm.hst.
  console_->close();
  bytes.clear();
  ASSERT_EQ(platform::ReadWholeFile(folder_.filePath("Quelm.hst").toStdString(), bytes), 0);
  EXPECT_EQ(bytes, "COMMENTS \xD1\xEA\xEB\xE0\xE4 3\r\nCOMMENTS\r\n");
  // The next opening reads it back; the log keeps its lines.
  console_->CmdList()->clear();
  OpenOn(1);
  EXPECT_EQ(console_->CmdList()->toPlainText(), "COMMENTS Склад 3\nCOMMENTS");
  EXPECT_EQ(Log().size(), 4);
  console_->CmdList()->moveCursor(QTextCursor::End);
  // With the cursor on the last line, a click copies that history line into the send field.
  console_->CmdListClick();
  EXPECT_EQ(console_->SendStrEdit()->text(), "COMMENTS");

  // A history line or a log line that Windows-1251 cannot hold is refused: history, log file and
  // history file stay as they were.
  const QString refusal = "error: Текст \"%1\" не принят: символы \"ä\" (U+00E4) нельзя записать в кодировке Windows-1251";
  dialogs_.Clear();
  console_->CmdList()->insertPlainText("\nZähler");
  // Lets the change handler run before the list is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(console_->CmdList()->toPlainText(), "COMMENTS Склад 3\nCOMMENTS");
  console_->Memo1()->moveCursor(QTextCursor::End);
  console_->Memo1()->insertPlainText("\nZähler");
  dialogs_.ChooseFiles({saved});
  console_->SaveLogMnu()->trigger();
  // Two refusals: one for the history and one for the log save.
  EXPECT_EQ(dialogs_.shown(), QStringList({refusal.arg("Zähler"), refusal.arg("Zähler")}));
  bytes.clear();
  ASSERT_EQ(platform::ReadWholeFile(saved.toStdString(), bytes), 0);
  // The refused text is not written with the character replaced by "?".
  EXPECT_EQ(bytes.find("Z?hler"), std::string::npos);
  console_->close();
  bytes.clear();
  ASSERT_EQ(platform::ReadWholeFile(folder_.filePath("Quelm.hst").toStdString(), bytes), 0);
  EXPECT_EQ(bytes, "COMMENTS \xD1\xEA\xEB\xE0\xE4 3\r\nCOMMENTS\r\n");
}

TEST_F(ConsoleWindowTest, TheDeviceTableMenuOpensItModally) {
  window_->SelectRow(2);
  QString title;
  bool modal = false;
  // The timer fires inside the modal loop that trigger starts, reads the title and modality, then
  // closes the console so trigger can return. Using console_ as the context ties the timer to the
  // console's lifetime.
  QTimer::singleShot(200, console_, [&] {
    title = console_->windowTitle();
    modal = console_->isModal();
    console_->close();
  });
  window_->ConsolMnu()->trigger();
  EXPECT_EQ(title, "Консоль управления TARV 1002");
  EXPECT_TRUE(modal);
  EXPECT_TRUE(console_->isHidden());
}

TEST_F(ConsoleWindowTest, PackageEndsAtAnEmptyLine) {
  OpenOn(1);
  // The empty third line ends the package, so SW1 is never sent.
  StartPackage(ConsoleMode::Package, "VER\nCURRENTSIMCARD\n\nSW1");
  EXPECT_EQ(console_->GroupBox1()->title(), "Пакет команд на выполнение");
  EXPECT_EQ(console_->SendListOfCmd()->text(), "Go Cmd's");
  ASSERT_TRUE(WaitForLog("Пакет выполнен"));
  // The pause and event processing give a late SW1 time to show before the log is compared.
  QThread::msleep(200);
  QCoreApplication::processEvents();
  EXPECT_EQ(Log(), (QStringList{"Посылка пакета команд на  TARV 1001", "<< VER", ">> TARV-5 GSM V3.07",
                                "<< CURRENTSIMCARD", ">> 1", "Пакет выполнен"}));
}

TEST_F(ConsoleWindowTest, GroupPackageWithASilentDevice) {
  OpenOn(1);
  console_->ModeButton(ConsoleMode::GroupPackage)->click();
  EXPECT_FALSE(console_->Panel3()->isHidden());
  // Sets the repeat counter to 2.
  console_->RptCounterEdt()->setValue(2);
  StartPackage(ConsoleMode::GroupPackage, "VER\nSW2");
  ASSERT_TRUE(WaitForLog("Задание завершено", 15000));
  const QStringList log = Log();
  EXPECT_EQ(log.count("Время ожидания истекло..."), 3);
  EXPECT_EQ(log.count("Пакет выполнен"), 2);
  EXPECT_TRUE(log.contains("Прибор ID:1002 не получил пакет!"));
  EXPECT_EQ(log.count(">> TRUE"), 2);  // SW2 of 1001 and 1003
  EXPECT_EQ(console_->GoodPackagesEdt()->value(), 2);
  EXPECT_EQ(console_->ErrorPackagesEdt()->value(), 1);
  EXPECT_FALSE(console_->ErrorGroupBox()->isHidden());
  EXPECT_TRUE(console_->ErrorListMem()->toPlainText().startsWith("Дата:"));
  EXPECT_TRUE(console_->ErrorListMem()->toPlainText().endsWith(" Прибор ID:1002"));
  // The selection ends on row 3, device 1003, which is also the device in the title.
  EXPECT_EQ(window_->SelectedRowIndex(), 3);
  EXPECT_EQ(console_->windowTitle(), "Консоль управления TARV 1003");
  EXPECT_FALSE(console_->DownBtn()->isEnabled());
  // A new opening clears the counters and the error list.
  console_->close();
  OpenOn(1);
  EXPECT_EQ(console_->GoodPackagesEdt()->value(), 0);
  EXPECT_TRUE(console_->ErrorGroupBox()->isHidden());
  // The send button reads "Go Cmd" again, its command-mode text.
  EXPECT_EQ(console_->SendListOfCmd()->text(), "Go Cmd");
}

TEST_F(ConsoleWindowTest, SlowPackageLongerThanTheTimeOutIsNotRepeated) {
  OpenOn(0);
  // Each of the six commands waits about 150 ms on device 999.
  console_->Session().SetTimings({.wait_answer_ms = 600, .auto_package_ms = 100});
  console_->RptCounterEdt()->setValue(1);
  StartPackage(ConsoleMode::GroupPackage, "VER\nSW1\nSW2\nCURRENTSIMCARD\nCOMMENTS\nVER");
  ASSERT_TRUE(WaitForLog("Следующий прибор...", 8000));
  EXPECT_FALSE(LogHas("Время ожидания истекло..."));
  // The package holds VER twice, so 2 means it ran once and was not repeated.
  EXPECT_EQ(Log().count("<< VER"), 2);
  EXPECT_EQ(console_->GoodPackagesEdt()->value(), 1);
  console_->close();  // the next device's package is called off
}

TEST_F(ConsoleWindowTest, ClosingDuringAPackage) {
  OpenOn(0);
  StartPackage(ConsoleMode::Package, "VER\nSW1");
  ASSERT_TRUE(WaitForLog("<< VER"));
  console_->close();
  // Closing stops the answer timer and puts the console back in command mode.
  EXPECT_FALSE(console_->Session().WaitAnswerTimer().isActive());
  EXPECT_TRUE(console_->ModeButton(ConsoleMode::Command)->isChecked());
  EXPECT_EQ(console_->GroupBox1()->title(), "История выполненных команд");
  // The answer to VER, which was already in flight, still reaches the log after the close.
  ASSERT_TRUE(WaitForLog(">> TARV-5 GSM V3.07"));
  QThread::msleep(300);
  QCoreApplication::processEvents();
  // SW1 is never sent after the close.
  EXPECT_FALSE(LogHas("<< SW1"));
}

// tarv-emu --count: every device answers from a console store of its own.
TEST(ConsoleEmulator, EachDeviceOfACountHasItsOwnStore) {
  testing::BrokerProcess broker;
  ASSERT_TRUE(broker.Start());
  testing::EmulatorProcess devices;
  ASSERT_TRUE(devices.StartDevice(broker.device_port(), {"--id", "5000", "--count", "2", "--reply", "console"}));
  ASSERT_TRUE(devices.WaitForLine("5000 time", 5000ms));
  ASSERT_TRUE(devices.WaitForLine("5001 time", 5000ms));
  // A raw client socket talks to the broker with no Quelm involved.
  testing::TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  const auto ask = [&](std::uint32_t id, const std::string& text) -> std::string {
    const protocol::Bytes payload(text.begin(), text.end());
    // Sends the text as the payload of a transit frame addressed to the given ID with code 0x53.
    if (!client.Send(protocol::BuildTransitFrame({1, protocol::FrameClass::A, id, 0x53, 2, payload}))) return "";
    const auto header = client.ReceiveExactly(protocol::kFrameOverhead - 2);
    // A reply whose byte 8 is not 0x53 counts as no answer.
    if (!header || (*header)[8] != 0x53) return "";
    // Reads the payload length plus 2 trailing bytes, then drops those 2.
    const auto rest = client.ReceiveExactly(protocol::FramePayloadLength(header->data()) + 2);
    return rest ? std::string(rest->begin(), rest->end() - 2) : "";
  };
  EXPECT_EQ(ask(5000, "COMMENTS first"), "first\r\n");
  // Device 5001 has no stored comment, so the comment set on 5000 did not reach it.
  EXPECT_EQ(ask(5001, "COMMENTS"), "none\r\n");
  EXPECT_EQ(ask(5000, "COMMENTS"), "first\r\n");
}

}  // namespace
}  // namespace tarv::quelm
