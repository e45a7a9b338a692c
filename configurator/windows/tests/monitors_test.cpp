// The state view, the state file check, the signal plot and the flash page tool against the emulated console.
#include <QApplication>
#include <QCoreApplication>
#include <QClipboard>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "configurator/formats/journal_record.h"
#include "configurator/formats/state_file.h"
#include "configurator/windows/save_page_tools.h"
#include "configurator/windows/signal_page.h"
#include "configurator/windows/state_page.h"
#include "configurator/windows/tests/tool_fixture.h"
#include "platform/read_file.h"

namespace tarv::balvik {
namespace {

// Reads the 32-bit mask held by the list for register r; tests compare it with the hex value
// parsed from "NAME=hhhh" text, so "CONTROL=0005" gives 0b101.
quint32 Mask(StatePage& page, Register r) { return page.RegisterList(r)->LongMask(); }
QString Caption(StatePage& page, Register r) { return page.RegisterGroup(r)->title(); }
// What a screen reader reads for the group.
QString Name(StatePage& page, Register r) { return page.RegisterGroup(r)->accessibleName(); }

// Drives a StatePage built over the fixture's host_. WriteHome lets a test fix every byte of a
// file in the home folder, including its encoding and line ends.
class StatePageTest : public testing::ToolFixture {
 protected:
  // Binary mode keeps CR LF and non-ASCII bytes exactly as given, which the CRC checks below
  // depend on.
  void WriteHome(const std::string& name, const std::string& bytes) {
    std::ofstream(HomeFile(name), std::ios::binary) << bytes;
  }
  // Declared after the base, so host_ already exists when the page is built on it.
  StatePage page_{host_};
};

TEST_F(StatePageTest, RefreshOfGeneration2xxReadsRegistersAndSwapsTheMemos) {
  // The steps reply is split over two lines, to show how each reply's line ends carry into the
  // memo.
  Device({.texts = {.registers = "CONTROL=0005 STATE=8001 ERROR=0000", .steps = "12\r\n3"}});
  // Generation 1 takes the full refresh: debug off, the register dump, the counters, then steps
  // and state, with the first memo shown in place of the second.
  host_.generation = 1;
  ASSERT_FALSE(page_.StateMemo2()->isHidden());
  page_.RefreshStateBtnClick();
  // After the second refresh only its own two commands are expected, so Sent() reports what went
  // out since it was last read.
  EXPECT_EQ(Sent(), QStringList({"DEBUG 0", "REGISTERS", "REBOOTS", "RECONNECTS", "STEPS", "STATE"}));
  EXPECT_EQ(Mask(page_, Register::Control), 0b101u);
  EXPECT_EQ(Mask(page_, Register::State), 0x8001u);
  EXPECT_EQ(Mask(page_, Register::Error), 0u);
  // The caption rewrites the value with a 0x prefix and four hex digits, and the accessible name
  // repeats it.
  EXPECT_EQ(Caption(page_, Register::Control), "CONTROL=0x0005");
  EXPECT_EQ(Caption(page_, Register::State), "STATE=0x8001");
  EXPECT_EQ(Name(page_, Register::State), "STATE=0x8001");
  EXPECT_EQ(Name(page_, Register::Control), "CONTROL=0x0005");
  EXPECT_FALSE(page_.StateMemo()->isHidden());
  EXPECT_TRUE(page_.StateMemo2()->isHidden());
  const QStringList lines = page_.StateMemo()->toPlainText().split('\n');
  // Each reply as received, split at its line ends, its own closing line end included.
  EXPECT_EQ(lines.mid(4, 3), QStringList({"Шаги:12", "3", ""}));
  EXPECT_TRUE(lines[7].startsWith("Строка состояния:")) << lines[7].toStdString();

  host_.generation = 2;  // "3.XX": only the steps and the state; the lists keep their values
  page_.RefreshStateBtnClick();
  // No DEBUG, REGISTERS or counter commands go out in this generation.
  EXPECT_EQ(Sent(), QStringList({"STEPS", "STATE"}));
  EXPECT_EQ(Mask(page_, Register::State), 0x8001u);
  EXPECT_FALSE(page_.StateMemo2()->isHidden());
}

// Pasting into the second memo parses register values out of the clipboard text, whatever follows
// them.
TEST_F(StatePageTest, CtrlVReadsTheRegistersFromTheClipboard) {
  QApplication::clipboard()->setText("STATE=8001 and more");
  QTest::keyClick(page_.StateMemo2(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Mask(page_, Register::State), 0x8001u);
  // The caption keeps the space that followed the value in the pasted text.
  EXPECT_EQ(Caption(page_, Register::State), "STATE=0x8001 ");
  EXPECT_EQ(Name(page_, Register::State), "STATE=0x8001 ");
  // A register absent from the pasted text falls back to mask 0 and its bare name, as caption and
  // as accessible name.
  EXPECT_EQ(Mask(page_, Register::Control), 0u);
  EXPECT_EQ(Caption(page_, Register::Control), "CONTROL");
  EXPECT_EQ(Name(page_, Register::Control), "CONTROL");
}

// Writes four state files: one with a matching CRC line, one altered after its CRC was computed,
// an empty one, and one in the Windows program's byte form.
TEST_F(StatePageTest, StateFileReadBackChecksItsCrc) {
  const std::vector<std::string> lines = {"Состояние регистров:", "CONTROL=0005", "STATE=8001", "ERROR=0000"};
  std::vector<std::string> with_crc = lines;
  with_crc.push_back(CrcLine(lines));
  const std::string good = LinesToFileBytes(with_crc);
  WriteHome("good.TST", good);
  std::string bad = good;
  // Turns the first '8' of "8001" into '9', after the CRC line was made, so the stored CRC no
  // longer matches.
  bad[bad.find("8001")] = '9';
  WriteHome("bad.TST", bad);
  WriteHome("empty.TST", "");
  // As the Windows program wrote it: Windows-1251, CR LF, CRC-32/JAMCRC of the bytes before the last line.
  WriteHome("windows.TST", "\xC4\xE0\xF2\xE0:01.01.24\r\nERROR=0003\r\n622BB9D6\r\n");

  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("bad.TST"))});
  page_.ReadStateFromFileBtnClick();
  // On a mismatch the file's lines are still shown, followed by the mismatch line, but the
  // register lists stay unfilled, so the state mask is 0.
  EXPECT_TRUE(page_.StateMemo2()->toPlainText().endsWith("ERROR=0000\nCRC НЕ СОВПАДАЕТ!!!"));
  EXPECT_EQ(Mask(page_, Register::State), 0u);

  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("good.TST"))});
  page_.ReadStateFromFileBtnClick();
  EXPECT_EQ(page_.StateMemo2()->toPlainText().split('\n').last(), "CRC совпадает");
  EXPECT_EQ(Mask(page_, Register::State), 0x8001u);
  EXPECT_EQ(Mask(page_, Register::Control), 5u);
  // The file dialog opens in the host's folder.
  EXPECT_EQ(host_.dialogs.last_file_dialog().folder, host_.folder);

  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("windows.TST"))});
  page_.ReadStateFromFileBtnClick();
  // Windows-1251 bytes are shown as text, each CR LF becomes one line break, and the CRC line
  // itself is replaced by the match message.
  EXPECT_EQ(page_.StateMemo2()->toPlainText(), "Дата:01.01.24\nERROR=0003\nCRC совпадает");
  EXPECT_EQ(Mask(page_, Register::Error), 3u);

  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("empty.TST"))});
  page_.ReadStateFromFileBtnClick();
  // No lines at all also counts as a mismatch, and only the message is shown.
  EXPECT_EQ(page_.StateMemo2()->toPlainText(), "CRC НЕ СОВПАДАЕТ!!!");

  host_.dialogs.ChooseFiles({QString()});  // cancelled: the page stays as it is
  page_.ReadStateFromFileBtnClick();
  EXPECT_EQ(page_.StateMemo2()->toPlainText(), "CRC НЕ СОВПАДАЕТ!!!");
}

// Checking the cycle button starts the timer with the edit's period in seconds: 7 becomes 7000 ms,
// replacing the 5000 set just before. StopCycle both unchecks the button and stops the timer.
TEST_F(StatePageTest, PeriodicRefreshStartsWithTheEditsPeriod) {
  page_.RefreshPeriodEdt()->setValue(7);
  page_.RefreshTmr()->setInterval(5000);
  page_.CycleRefreshBtn()->setChecked(true);
  EXPECT_TRUE(page_.RefreshTmr()->isActive());
  EXPECT_EQ(page_.RefreshTmr()->interval(), 7000);
  page_.StopCycle();
  EXPECT_FALSE(page_.CycleRefreshBtn()->isChecked());
  EXPECT_FALSE(page_.RefreshTmr()->isActive());
}

// Drives a SignalPage over host_, with the pause between poll steps cut to 20 ms.
class SignalPageTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    page_.SetPollPauseMs(20);
  }
  SignalPage page_{host_};
};

TEST_F(SignalPageTest, BothFormsOfThePoll) {
  // The emulated modem answers successive polls with these levels; -1 yields an answer without
  // "+CSQ:", and the fourth level is never asked for.
  Device({.csq_levels = {17, -1, 99, 21}});
  page_.RefreshCSQBtnClick();
  page_.RefreshCSQBtnClick();  // an answer without "+CSQ:": no point
  // Sent straight through the link, so this command appears in Sent() between the polls.
  ASSERT_TRUE(host_.link.ExecCommand("RS232_DEST MODEM"));
  // In pass-through mode the page sends the raw AT command with its CR LF instead of the "modem"
  // console command.
  host_.pass_through = true;
  page_.RefreshCSQBtnClick();
  EXPECT_EQ(Sent(), QStringList({"modem AT+CSQ", "modem AT+CSQ", "RS232_DEST MODEM", "AT+CSQ\r\n"}));
  ASSERT_EQ(page_.Points().size(), 2);
  EXPECT_EQ(page_.Points()[0].y(), 17);
  // 99 is stored as a point although it lies above the axis.
  EXPECT_EQ(page_.Points()[1].y(), 99);  // off the axis
  // The chart series is filled from the points through the event loop, so it is counted only after
  // pending events run.
  QCoreApplication::processEvents();
  EXPECT_EQ(page_.Series1()->count(), 2);
  // The axis keeps its maximum of 32 even with 99 plotted.
  EXPECT_EQ(page_.LevelAxis()->max(), 32);
  // The button is enabled again once the poll has ended.
  EXPECT_TRUE(page_.RefreshCSQBtn()->isEnabled());
}

TEST_F(SignalPageTest, TimerStartsWithTheEditsPeriodAndTheSeriesStaysBounded) {
  // The timer starts at 5000 ms; checking the cycle button resets it to the edit's period, here
  // 3000 ms.
  EXPECT_EQ(page_.CSQTmr()->interval(), 5000);
  page_.CycleCSQBtn()->setChecked(true);
  EXPECT_EQ(page_.CSQTmr()->interval(), 3000);
  page_.StopCycle();
  EXPECT_FALSE(page_.CSQTmr()->isActive());

  const QDateTime start = QDateTime::currentDateTime();
  // Adds 1500 points more than kMaxPoints, one second apart, with levels cycling 0..31.
  for (int i = 0; i < SignalPage::kMaxPoints + 1500; ++i) page_.AddPoint(start.addSecs(i), i % 32);
  QCoreApplication::processEvents();
  // Trimming drops old points in batches, so the series may hold up to 1000 over kMaxPoints but
  // never fewer than kMaxPoints, and the newest point is kept: its level is (kMaxPoints + 1499) %
  // 32.
  EXPECT_LE(page_.Series1()->count(), SignalPage::kMaxPoints + 1000);
  EXPECT_GE(page_.Series1()->count(), SignalPage::kMaxPoints);
  EXPECT_EQ(page_.Series1()->at(page_.Series1()->count() - 1).y(), (SignalPage::kMaxPoints + 1499) % 32);
}

// Drives the flash page tools over host_. The first configuration value is the unit number that
// prefixes each suggested file name, as in "100234_1.bin".
class FlashToolTest : public testing::ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    host_.config[0].EditValue = "100234";
  }
  // Reads a whole file and fails the test if the read returns anything but 0.
  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(platform::ReadWholeFile(path, bytes), 0) << path;
    return bytes;
  }
  SavePageTools tools_{host_};
};

TEST_F(FlashToolTest, PageToFileEqualsTheDevicesPageAndBack) {
  // A journal of 200 records fills the device's flash; a second model built from the same config
  // gives the 512 bytes that page 1 should hold.
  const emu::ConsoleConfig config{.journal = {.count = 200}};
  Device(config);
  const emu::ConsoleModel same(config);
  const std::string page1(reinterpret_cast<const char*>(same.flash().Page(1)), 512);

  // Queued answers: the page number for the input box, then the file chosen in the save dialog.
  host_.dialogs.EnterTexts({QString("1")});
  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("100234_1.bin"))});
  tools_.ReadSelectedPageBtnClick();
  EXPECT_EQ(host_.dialogs.last_file_dialog().file_name, "100234_1.bin");
  EXPECT_FALSE(host_.dialogs.last_file_dialog().ask_to_replace);  // it keeps an existing file as ".BAK"
  QStringList sent = Sent();
  // A read selects the page, starts at address 0, takes 64-byte blocks in hex mode, then sends 8
  // PAGEREAD commands: 8 × 64 = 512 bytes.
  EXPECT_EQ(sent.mid(0, 4), QStringList({"PAGENUM 1", "PAGEADDR 0", "PAGECOUNT 64", "PAGEHEXMODE TRUE"}));
  EXPECT_EQ(sent.count("PAGEREAD"), 8);
  EXPECT_EQ(Read(HomeFile("100234_1.bin")), page1);
  // The host keeps the last page read.
  EXPECT_EQ(host_.flash_page, 1);

  // The same bytes into page 3000, and back into a second file.
  host_.dialogs.EnterTexts({QString("3000")});
  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("100234_1.bin"))});
  tools_.WriteFlashToUnitBtnClick();
  EXPECT_EQ(host_.dialogs.shown().last(), "information: Информация записана успешно.");
  sent = Sent();
  EXPECT_EQ(sent.mid(0, 4), QStringList({"PAGENUM 3000", "PAGEADDR 0", "PAGECOUNT 64", "PAGEHEXMODE TRUE"}));
  // A write sends the same 64-byte blocks, each as its own PAGEWRITE command.
  EXPECT_EQ(sent.filter("PAGEWRITE ").size(), 8);
  host_.dialogs.EnterTexts({QString("3000")});
  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("copy.bin"))});
  tools_.ReadSelectedPageBtnClick();
  // Reading page 3000 back gives page 1's bytes, so every block of the write reached the device.
  EXPECT_EQ(Read(HomeFile("copy.bin")), page1);
}

TEST_F(FlashToolTest, RefusalsSendOrSaveNothing) {
  // Canned replies: PAGENUM 5 gets an empty reply, PAGENUM 6 an echo, and each PAGEREAD only three
  // bytes.
  Device({.answers = {{"PAGENUM 5", ""}, {"PAGENUM 6", "6\r\n"}, {"PAGEREAD", "0A0B0C\r\n"}}});
  const QString file = QString::fromStdString(HomeFile("x.bin"));

  // Text that is not a number and page 4096 are both refused with an error box; page 4095 is
  // accepted in a later test.
  host_.dialogs.EnterTexts({QString("abc"), QString("4096")});
  tools_.ReadSelectedPageBtnClick();
  tools_.ReadSelectedPageBtnClick();
  EXPECT_EQ(host_.dialogs.shown().filter("error: Номер страницы").size(), 2);

  host_.dialogs.EnterTexts({QString("5")});  // PAGENUM unanswered: nothing read, no file
  host_.dialogs.ChooseFiles({file});
  tools_.ReadSelectedPageBtnClick();
  EXPECT_EQ(Sent(), QStringList({"PAGENUM 5"}));
  EXPECT_EQ(host_.dialogs.shown().last(), "error: Нет ответа на команду PAGENUM 5");

  host_.dialogs.EnterTexts({QString("6")});  // a short block: an error box, no file
  host_.dialogs.ChooseFiles({file});
  tools_.ReadSelectedPageBtnClick();
  // The first short block ends the read, so no second PAGEREAD follows.
  EXPECT_EQ(Sent().count("PAGEREAD"), 1);
  EXPECT_TRUE(host_.dialogs.shown().last().startsWith("error: Страница 6 прочитана не полностью"));
  EXPECT_FALSE(std::filesystem::exists(file.toStdString()));

  // A 511-byte file is refused before any command is sent, with a message naming the 512 bytes a
  // page needs.
  std::ofstream(file.toStdString(), std::ios::binary) << std::string(511, 'x');
  host_.dialogs.EnterTexts({QString("7")});
  host_.dialogs.ChooseFiles({file});
  tools_.WriteFlashToUnitBtnClick();
  EXPECT_TRUE(Sent().isEmpty());
  EXPECT_TRUE(host_.dialogs.shown().last().contains("512")) << host_.dialogs.shown().last().toStdString();

  std::ofstream(file.toStdString(), std::ios::binary) << std::string(512, 'x');
  host_.dialogs.EnterTexts({QString("5")});  // PAGENUM unanswered: no block is written
  host_.dialogs.ChooseFiles({file});
  tools_.WriteFlashToUnitBtnClick();
  EXPECT_EQ(Sent(), QStringList({"PAGENUM 5"}));
}

// A read onto an existing file first keeps it as ".BAK", replacing the extension; a second read
// finds the ".BAK" already there and saves nothing.
TEST_F(FlashToolTest, ExistingFileIsBackedUpOnceAndAnExistingBackupStopsTheSave) {
  Device({});
  const std::string file = HomeFile("100234_4095.bin");
  std::ofstream(file, std::ios::binary) << "old";
  host_.dialogs.EnterTexts({QString("4095"), QString("4095")});
  host_.dialogs.ChooseFiles({QString::fromStdString(file), QString::fromStdString(file)});
  tools_.ReadSelectedPageBtnClick();
  EXPECT_EQ(Read(HomeFile("100234_4095.BAK")), "old");
  // An unwritten page of the emulated flash reads as 512 bytes of 0xFF.
  EXPECT_EQ(Read(file), std::string(512, '\xFF'));
  std::ofstream(file, std::ios::binary) << "kept";
  tools_.ReadSelectedPageBtnClick();
  EXPECT_EQ(host_.dialogs.shown().last(), "error: Не могу создать резервный файл.");
  // The refused save leaves both the file and the earlier backup untouched.
  EXPECT_EQ(Read(file), "kept");
  EXPECT_EQ(Read(HomeFile("100234_4095.BAK")), "old");
}

TEST_F(FlashToolTest, PartlyRefusedWriteWarns) {
  // One 512-byte page of zeros, in which a single byte is set.
  std::string bytes(512, '\0');
  bytes[2 * 64] = 'Z';  // the third block
  // Replies are keyed by the exact command text: the third block in hex is "5A" followed by 126
  // zeros (64 bytes make 128 digits), and only that block gets ERROR.
  Device({.page_hex_mode = true, .answers = {{"PAGEWRITE 5A" + std::string(126, '0'), "ERROR\r\n"}}});
  std::ofstream(HomeFile("p.bin"), std::ios::binary) << bytes;
  host_.dialogs.EnterTexts({QString("9")});
  host_.dialogs.ChooseFiles({QString::fromStdString(HomeFile("p.bin"))});
  tools_.WriteFlashToUnitBtnClick();
  // When some blocks are taken and others refused, the tool warns and asks for the operation to be
  // repeated.
  EXPECT_EQ(host_.dialogs.shown().last(), "warning: Часть информации не удалось записать - повторите операцию!");
}

}  // namespace
}  // namespace tarv::balvik
