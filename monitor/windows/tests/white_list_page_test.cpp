// The white-list page offscreen with scripted dialogs, and end to end: saved in Quelm, reloaded by
// Dorvel on ToolButton8, tarv-emu devices admitted or refused by it.
#include "monitor/windows/white_list_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <memory>

#include "monitor/windows/console_window.h"
#include "monitor/windows/console_wiring.h"
#include "monitor/windows/main_window.h"
#include "platform/qt/testing/scripted_dialogs.h"
#include "platform/qt/testing/wait_for.h"
#include "platform/read_file.h"
#include "platform/testing/broker_process.h"
#include "platform/testing/emulator_process.h"
#include "platform/testing/file_size_limit.h"

namespace tarv::quelm {
namespace {

using namespace std::chrono_literals;
using qtui::WaitFor;

// dialogs_ is declared first and destroyed last. texts_ comes before page_, so it outlives the
// page that holds it.
class WhiteListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The page's file path is built from this folder, which must end in a slash.
    page_.SetLogPath(dir_.path() + "/");
  }
  void Write(const std::string& text) {
    // Binary mode with truncation, so the file holds exactly the given bytes, CRLF included.
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string Read() const {
    std::string text;
    // On a failed read this is recorded, and an empty string is returned.
    EXPECT_EQ(platform::ReadWholeFile(path(), text), 0);
    return text;
  }
  std::string path() const { return page_.FilePath().toStdString(); }
  // Reads column 0 of the grid's model in row order.
  QStringList Rows() const {
    QStringList rows;
    const auto* model = page_.GridView2()->model();
    for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
    return rows;
  }
  void Load(const std::string& text) {
    Write(text);
    page_.OpenTBClick();
  }

  qtui::ScriptedDialogs dialogs_;
  QTemporaryDir dir_;
  UiTexts texts_;
  WhiteListPage page_{texts_};
};

TEST_F(WhiteListPageTest, LoadShowsTheEntriesAndNamesUnconvertibleLinesOnce) {
  page_.OpenTBClick();  // no file: nothing changes, nothing is shown
  EXPECT_TRUE(dialogs_.shown().isEmpty());
  // "abc", "0" and "7-3" are dropped without any message. The remaining entries are listed by
  // their start.
  Load("500\r\n100-200\r\nabc\r\n0\r\n300-300\r\n7-3\r\n");
  EXPECT_EQ(Rows(), (QStringList{"100-200", "500"}));
  EXPECT_TRUE(dialogs_.shown().isEmpty());
  // Loading a file does not mark the list as modified.
  EXPECT_FALSE(page_.Editor().modified());
  Load("10-0\n-5\n1-2-3\n99999999999\n12a56");
  // The entries "1-2-3", "10-0" and "12a56" become "2-3", "10" and "1256".
  EXPECT_EQ(Rows(), (QStringList{"2-3", "10", "1256"}));
  ASSERT_EQ(dialogs_.shown().size(), 1);
  EXPECT_TRUE(dialogs_.shown()[0].startsWith("error: Строки файла \"" + page_.FilePath() + "\""));
  // One message names every unreadable line by its number, counting from 1.
  EXPECT_TRUE(dialogs_.shown()[0].endsWith("\n2: -5\n4: 99999999999"));
}

TEST_F(WhiteListPageTest, AddFindAndTheOverlapCheck) {
  Load("100-200\r\n");
  // Each trigger takes one answer. "150" is refused and selects the covering entry, "90-300" is
  // added, nullopt cancels, "-5" is refused, and "no digits" is ignored without a message.
  dialogs_.EnterTexts({"150", "90-300", std::nullopt, "-5", "no digits"});
  page_.ToolButton9()->trigger();
  EXPECT_EQ(dialogs_.shown().value(0), "input: " + texts_[17]);
  EXPECT_EQ(dialogs_.shown().value(1), "error: " + texts_[18]);
  EXPECT_EQ(page_.SelectedRow(), 0);
  page_.ToolButton9()->trigger();
  // 90-300 overlaps 100-200 but is still added, and it comes first by its start.
  EXPECT_EQ(Rows(), (QStringList{"90-300", "100-200"}));
  EXPECT_TRUE(page_.Editor().modified());
  dialogs_.Clear();
  page_.ToolButton9()->trigger();  // cancelled
  page_.ToolButton9()->trigger();
  page_.ToolButton9()->trigger();  // no entry: no message
  EXPECT_EQ(dialogs_.shown(), (QStringList{"input: " + texts_[17], "input: " + texts_[17],
                                           "error: \"-5\" не является допустимым целым числом", "input: " + texts_[17]}));
  EXPECT_EQ(Rows().size(), 2);

  dialogs_.Clear();
  page_.CheckTB()->trigger();
  // The check names the first serial shared by both ranges and selects the later-starting entry.
  EXPECT_EQ(dialogs_.shown(), QStringList{"error: Перекрытие заводских номеров: 100"});
  EXPECT_EQ(page_.SelectedRow(), 1);

  dialogs_.Clear();
  page_.SpinEdit2()->setValue(250);
  page_.FindTB()->trigger();
  EXPECT_EQ(page_.SelectedRow(), 0);  // covered by 90-300, though 100-200 starts nearer
  page_.SpinEdit2()->setValue(301);
  page_.FindTB()->trigger();
  EXPECT_EQ(dialogs_.shown(), QStringList{"error: " + texts_[15]});
}

TEST_F(WhiteListPageTest, DeviceSerialDeleteAndInPlaceEdit) {
  Load("100\r\n200\r\n");
  // nullopt and 3000000000, which is above the largest int32, give errors. The listed 200 gives
  // texts_[18], and 0 adds nothing and shows nothing.
  page_.N51Click(std::nullopt);
  page_.N51Click(0);
  page_.N51Click(200);
  page_.N51Click(3000000000u);  // the broker could not read it back
  EXPECT_EQ(dialogs_.shown(), (QStringList{"error: TARV-5 не сообщил заводской номер", "error: " + texts_[18],
                                           "error: \"3000000000\" не является допустимым целым числом"}));
  EXPECT_FALSE(page_.Editor().modified());
  page_.N51Click(150);
  EXPECT_EQ(Rows(), (QStringList{"100", "150", "200"}));

  dialogs_.Clear();
  page_.GridView2()->selectRow(1);
  // The first deletion is declined and the second accepted.
  dialogs_.Answer({false, true});
  page_.ToolButton10()->trigger();
  EXPECT_EQ(Rows().size(), 3);
  page_.ToolButton10()->trigger();
  EXPECT_EQ(dialogs_.shown().value(0), "question: Вы хотите удалить \"150\" из списка ?");
  EXPECT_EQ(Rows(), (QStringList{"100", "200"}));

  auto* model = page_.GridView2()->model();
  EXPECT_FALSE(model->setData(model->index(1, 0), "abc"));
  EXPECT_FALSE(model->setData(model->index(1, 0), "0"));
  dialogs_.Clear();
  EXPECT_FALSE(model->setData(model->index(1, 0), "5--6"));
  // This message arrives later, through the event loop.
  ASSERT_TRUE(WaitFor([&] { return !dialogs_.shown().isEmpty(); }));
  EXPECT_EQ(dialogs_.shown(), QStringList{"error: \"5--6\" не является допустимым целым числом"});
  EXPECT_EQ(Rows(), (QStringList{"100", "200"}));
  EXPECT_TRUE(model->setData(model->index(1, 0), "50"));
  // "50" replaces 200, and the rows are sorted again.
  EXPECT_EQ(Rows(), (QStringList{"50", "100"}));
}

TEST_F(WhiteListPageTest, SaveAndTheQuestionAtClose) {
  Load("100\r\n");
  page_.AskSaveAtClose();  // nothing changed: no question
  EXPECT_TRUE(dialogs_.shown().isEmpty());
  page_.N51Click(42);
  dialogs_.Answer({false});
  page_.AskSaveAtClose();
  EXPECT_EQ(dialogs_.shown(), QStringList{"question: " + texts_[62]});
  EXPECT_EQ(Read(), "100\r\n");
  dialogs_.Answer({true});
  page_.AskSaveAtClose();
  // Answering yes writes the sorted entries with CRLF endings and clears the modified mark.
  EXPECT_EQ(Read(), "42\r\n100\r\n");
  EXPECT_FALSE(page_.Editor().modified());

  // Deleting every entry and saving writes nothing; the mark stays, so closing asks again.
  page_.GridView2()->selectRow(0);
  dialogs_.Answer({true, true});
  page_.ToolButton10()->trigger();
  page_.GridView2()->selectRow(0);
  page_.ToolButton10()->trigger();
  page_.SaveTB()->trigger();
  EXPECT_EQ(Read(), "42\r\n100\r\n");
  EXPECT_TRUE(page_.Editor().modified());
}

TEST_F(WhiteListPageTest, FailedSaveShowsThePathAndKeepsTheOldFile) {
  Load("100\r\n");
  // 100 added entries make the file longer than the 64-byte limit set next.
  for (std::uint32_t s = 1000; s < 1100; ++s) page_.N51Click(s);
  // WithFileSizeLimit returns what the lambda returns.
  const bool ok = testing::WithFileSizeLimit(64, [&] { return page_.SaveTBClick(); });
  EXPECT_FALSE(ok);
  ASSERT_EQ(dialogs_.shown().size(), 1);
  EXPECT_TRUE(dialogs_.shown()[0].startsWith("error: Не удается создать файл \"" + page_.FilePath() + "\". "));
  EXPECT_EQ(Read(), "100\r\n");
  EXPECT_TRUE(page_.Editor().modified());
}

// Quelm in admin mode beside a Dorvel with the white-list check on.
TEST(WhiteListEndToEnd, SavedListTakesEffectInTheBrokerOnToolButton8) {
  using testing::BrokerProcess;
  using testing::EmulatorProcess;
  BrokerProcess broker({.check_hw = true, .white_list = "100\r\n"});
  ASSERT_TRUE(broker.Start());
  QTemporaryDir folder;
  // Adm=1 in Quelm.ini turns on admin mode.
  std::ofstream(folder.filePath("Quelm.ini").toStdString(), std::ios::binary) << "[QorBroker]\r\nAdm=1\r\n";
  qputenv("QOR_SETTINGS", (broker.dir() + "/settings.conf").c_str());
  qtui::ScriptedDialogs dialogs;
  TForm1 window({QString::number(broker.client_port())}, folder.path());
  const ConsoleAndWhiteList parts = WireConsoleAndWhiteList(window);
  WhiteListPage& page = *parts.page;
  EXPECT_TRUE(window.N51()->isEnabled());
  // The page edits the broker's own white-list file in its log folder.
  EXPECT_EQ(page.FilePath().toStdString(), broker.log_path() + "enabl_hw.txt");
  ASSERT_EQ(page.Editor().entries().size(), 1u);

  EmulatorProcess listed_later;
  ASSERT_TRUE(listed_later.StartDevice(broker.device_port(), {"--id", "7001", "--serial", "250"}));
  // Serial 250 is outside the broker's initial list of 100, so the device is refused.
  ASSERT_TRUE(listed_later.WaitForLine("refused", 5000ms));

  dialogs.EnterTexts({"200-300"});
  page.ToolButton9()->trigger();
  page.SaveTB()->trigger();
  std::string saved;
  ASSERT_EQ(platform::ReadWholeFile(page.FilePath().toStdString(), saved), 0);
  EXPECT_EQ(saved, "100\r\n200-300\r\n");
  window.ToolButton8()->trigger();  // pressed down: SetCheckHW 1, the broker reloads the file
  ASSERT_TRUE(window.ToolButton8()->isChecked());
  ASSERT_TRUE(broker.WaitForDebug("CheckHW=True"));

  EmulatorProcess listed, unlisted, without_serial;
  ASSERT_TRUE(listed.StartDevice(broker.device_port(), {"--id", "7002", "--serial", "250"}));
  ASSERT_TRUE(unlisted.StartDevice(broker.device_port(), {"--id", "7003", "--serial", "301"}));
  ASSERT_TRUE(without_serial.StartDevice(broker.device_port(), {"--id", "7004"}));
  EXPECT_TRUE(listed.WaitForLine("time", 5000ms));
  EXPECT_TRUE(unlisted.WaitForLine("refused", 5000ms));
  EXPECT_TRUE(without_serial.WaitForLine("time", 5000ms));  // the broker admits it anyway

  // N51 of the device table: a listed serial is reported, a device without one refused.
  window.ReadStateTARVClick(0);
  // 7003 was refused, so only 7002 and 7004 are listed.
  ASSERT_TRUE(WaitFor([&] { return window.Table().RowCount() == 2; }));
  window.GridView1HeaderClick(0);
  dialogs.Clear();
  window.SelectRow(0);
  // Row 0 is 7002, whose serial 250 is already covered, so texts_[18] is shown. Row 1 is 7004,
  // which has no serial.
  window.N51()->trigger();
  window.SelectRow(1);
  window.N51()->trigger();
  EXPECT_EQ(dialogs.shown(), (QStringList{"error: " + window.Texts()[18], "error: TARV-5 не сообщил заводской номер"}));
  EXPECT_FALSE(page.Editor().modified());
  // No dialog appeared that the script did not cover.
  EXPECT_EQ(dialogs.unscripted(), 0);
  window.close();  // nothing unsaved: no question
  EXPECT_EQ(dialogs.unscripted(), 0);
}

}  // namespace
}  // namespace tarv::quelm
