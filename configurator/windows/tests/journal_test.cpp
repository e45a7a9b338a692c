// The journal read and clear, and the state file, against the emulated console.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <regex>

#include "configurator/core/journal_reader.h"
#include "configurator/formats/state_file.h"
#include "configurator/windows/journal_page.h"
#include "configurator/windows/state_page.h"
#include "configurator/windows/tests/tool_fixture.h"
#include "platform/read_file.h"

namespace tarv::balvik {
namespace {

using testing::ModelExchange;

// Console settings with only the journal options set; everything else keeps its default.
emu::ConsoleConfig Journal(emu::JournalOptions journal) {
  emu::ConsoleConfig c;
  c.journal = std::move(journal);
  return c;
}

// The read's page commands, PAGEREADs counted: "PAGEREAD x87".
QStringList Squeezed(const QStringList& commands) {
  // Collapses each run of PAGEREAD into one entry: {"A", "PAGEREAD", "PAGEREAD", "B"} becomes
  // {"A", "PAGEREAD x2", "B"}. The flush after the loop handles a run at the end.
  QStringList out;
  int reads = 0;
  const auto flush = [&] {
    if (reads) out << QString("PAGEREAD x%1").arg(reads);
    reads = 0;
  };
  for (const QString& c : commands) {
    if (c == "PAGEREAD") {
      ++reads;
      continue;
    }
    flush();
    out << c;
  }
  flush();
  return out;
}

QStringList From(const QStringList& commands, const QString& first) { return commands.mid(commands.indexOf(first)); }

class JournalTest : public testing::ToolFixture {
 protected:
  // A read through the page as the view, on the in-process console.
  bool Read(ModelExchange& console, bool from_begin, int stop_after = -1) {
    // The reader writes its lines to page_, and its status, progress and dialogs to host_.
    JournalReader reader(host_, page_, console, [] { return true; });
    int records = 0;
    // The stop callback counts its own calls: with stop_after 10, the first ten return false and
    // the eleventh true; -1 never stops.
    return reader.ReadEventJournal(from_begin, [&] { return stop_after >= 0 && records++ >= stop_after; });
  }
  // Record lines are told apart from the state block by the contacts field each record line
  // carries.
  QStringList EventLines() {
    QStringList out;
    for (const QString& l : page_.Lines())
      if (l.contains("     контакты 0x")) out << l;
    return out;
  }
  std::string FileText(const std::string& name) {
    std::string text;
    // ReadWholeFile returns 0 on success; on failure the test fails but the empty text is still
    // returned.
    EXPECT_EQ(platform::ReadWholeFile(HomeFile(name), text), 0) << name;
    return text;
  }

  JournalPage page_{host_};
};

TEST_F(JournalTest, TwoHundredRecordsFromTheBeginning) {
  ModelExchange console(Journal({.count = 200}));
  ASSERT_TRUE(Read(console, true));
  // 87 + 87 + 26 = 200 reads over pages 0 to 2; each page starts at address 0, and hex mode is set
  // once.
  EXPECT_EQ(Squeezed(From(console.commands, "INTEGRAL 6")),
            QStringList({"INTEGRAL 6", "PAGECOUNT 6", "PAGENUM 0", "PAGEADDR 0", "PAGEHEXMODE TRUE", "PAGEREAD x87",
                         "PAGENUM 1", "PAGEADDR 0", "PAGEREAD x87", "PAGENUM 2", "PAGEADDR 0", "PAGEREAD x26"}));
  // The state commands come before the journal, starting with DEBUG 0.
  EXPECT_EQ(console.commands.mid(0, 4), QStringList({"DEBUG 0", "DATE", "TIME", "REGISTERS"}));
  const QStringList events = EventLines();
  ASSERT_EQ(events.size(), 200);
  EXPECT_EQ(events[3], "29.03.2029 23:50:12         успешное подключение к GSM     контакты 0x03");
  EXPECT_EQ(events[100], QString("30.03.2029 01:27:12         ") + "перезагрузка по заморозке задачи Buff" + "     контакты 0x04");
  // Both counters end at the record count, and the progress bar is hidden with its maximum at 200.
  EXPECT_EQ(page_.RecCountEdt()->value(), 200);
  EXPECT_EQ(page_.NewRecEdt()->value(), 200);
  EXPECT_EQ(host_.status, "Чтение завершено");
  EXPECT_FALSE(host_.progress_shown);
  EXPECT_EQ(host_.progress_max, 200);

  // The state block, then the records, then the CRC of everything before it.
  QStringList lines = page_.Lines();
  EXPECT_EQ(lines.mid(0, 5), QStringList({"Дата:01.01.24", "Время:12:00:00", "Состояние регистров:", "CONTROL=0005",
                                          "STATE=8001"}));
  EXPECT_TRUE(lines.contains("Конфигурация:"));
  EXPECT_TRUE(lines.contains("HARDNUM=100234"));
  // The last line is the CRC; CrcLine over every line before it must give the same text.
  const QString crc = lines.takeLast();
  std::vector<std::string> text;
  for (const QString& l : lines) text.push_back(l.toStdString());
  EXPECT_EQ(crc.toStdString(), CrcLine(text));
  // The state file holds the page's lines byte for byte and checks.
  text.push_back(crc.toStdString());
  // The file is named after HARDNUM and holds the lines as LinesToFileBytes renders them, CRC line
  // included.
  EXPECT_EQ(FileText("UNIT_100234.TST"), LinesToFileBytes(text));
  EXPECT_TRUE(CheckStateFile(FileText("UNIT_100234.TST")).crc_ok);
}

TEST_F(JournalTest, FullRingStartsAtItsPositionAndWrapsFromPage49ToPage0) {
  ModelExchange console(Journal({.count = 4350, .ring = 100}));
  // The read starts at the ring position, not from the beginning.
  ASSERT_TRUE(Read(console, false));
  const QStringList page = Squeezed(From(console.commands, "INTEGRAL 6"));
  // At 87 slots a page, position 100 is page 1, slot 13; the address 78 equals 13 × 6, and 87 - 13
  // = 74 slots remain on that page.
  EXPECT_EQ(page.mid(0, 6), QStringList({"INTEGRAL 6", "PAGECOUNT 6", "PAGENUM 1", "PAGEADDR 78", "PAGEHEXMODE TRUE",
                                         "PAGEREAD x74"}));
  EXPECT_EQ(page.mid(page.indexOf("PAGENUM 49"), 6),
            QStringList({"PAGENUM 49", "PAGEADDR 0", "PAGEREAD x87", "PAGENUM 0", "PAGEADDR 0", "PAGEREAD x87"}));
  // 74 + 48 × 87 for pages 2 to 49, + 87 for page 0, + 13 on page 1 = 4350, so the read stops just
  // before where it began.
  EXPECT_EQ(page.last(), "PAGEREAD x13");
  EXPECT_EQ(page.count("PAGENUM 1"), 2);  // at the start and after the wrap
  const QStringList events = EventLines();
  ASSERT_EQ(events.size(), 4350);
  EXPECT_TRUE(events.first().startsWith("29.03.2029 23:47:12")) << events.first().toStdString();  // the oldest
  // The new-record counter takes the ring position, 100.
  EXPECT_EQ(page_.NewRecEdt()->value(), 100);
}

TEST_F(JournalTest, NewRecordsFromTheIndexOnly) {
  ModelExchange console(Journal({.count = 180}));
  // Index 150 is page 1, slot 63, and address 63 × 6 = 378; 24 slots finish that page and 6 more
  // on page 2 reach 180.
  page_.SetNewRec(150);
  ASSERT_TRUE(Read(console, false));
  EXPECT_EQ(Squeezed(console.commands),
            QStringList({"INTEGRAL 6", "PAGECOUNT 6", "PAGENUM 1", "PAGEADDR 378", "PAGEHEXMODE TRUE", "PAGEREAD x24",
                         "PAGENUM 2", "PAGEADDR 0", "PAGEREAD x6"}));
  EXPECT_EQ(EventLines().size(), 30);
  EXPECT_EQ(page_.NewRecEdt()->value(), 180);
  EXPECT_EQ(page_.Lines().size(), 31);  // and the CRC line
  // A read that does not start from the beginning writes no state file.
  EXPECT_FALSE(std::filesystem::exists(HomeFile("UNIT_100234.TST")));

  // With 100 records, below the index 150, nothing is read and only a CRC line is added to the
  // existing lines.
  ModelExchange none(Journal({.count = 100}));
  page_.SetNewRec(150);
  ASSERT_TRUE(Read(none, false));
  EXPECT_EQ(none.commands.filter("PAGEREAD").size(), 0);
  EXPECT_EQ(page_.Lines().size(), 32);  // one more CRC line
}

TEST_F(JournalTest, EmptySlotMovesToTheNextPage) {
  // With slot 2 empty, the page 0 read stops after its third slot and moves to page 1.
  ModelExchange console(Journal({.count = 100, .empty = {2}}));
  ASSERT_TRUE(Read(console, false));
  const QStringList page = Squeezed(console.commands);
  EXPECT_EQ(page.mid(4, 4), QStringList({"PAGEHEXMODE TRUE", "PAGEREAD x3", "PAGENUM 1", "PAGEADDR 0"}));
  // Slots 87 to 99 hold records; from slot 100 on every slot is empty and each read moves a page on, so the
  // 100 reads go round the ring: slots 0, 1 and 87 to 99 twice.
  EXPECT_EQ(EventLines().size(), 2 * (2 + 13));
}

TEST_F(JournalTest, ErrorsEndTheReadNamingWhereItBrokeOff) {
  // Each case gives the console set-up, the expected status and the number of record lines written
  // before the break. The INTEGRAL cases answer a non-number, 4351 against the 4350 the ring
  // holds, and 4350 × 65536 + 10; each ends before any page command.
  struct Case {
    const char* name;
    emu::ConsoleConfig config;
    QString status;
    int events;
  } cases[] = {
      {"broken record", Journal({.count = 120, .broken = 50}), "Чтение журнала прервано на записи 51 из 120", 50},
      {"count no number", {.answers = {{"INTEGRAL 6", "12ab\r\n"}}}, "Чтение журнала прервано: неверный ответ на INTEGRAL 6", 0},
      {"count above the ring", {.answers = {{"INTEGRAL 6", "4351\r\n"}}}, "Чтение журнала прервано: неверный ответ на INTEGRAL 6", 0},
      {"ring above the ring", {.answers = {{"INTEGRAL 6", std::to_string(4350 * 65536 + 10) + "\r\n"}}},
       "Чтение журнала прервано: неверный ответ на INTEGRAL 6", 0},
      {"unanswered page change", [] {
         // Only the PAGENUM 1 answer is emptied, so the read breaks after page 0's 87 records.
         auto c = Journal({.count = 120});
         c.answers["PAGENUM 1"] = "";
         return c;
       }(), "Чтение журнала прервано на записи 87: нет ответа на PAGENUM 1", 87},
      {"unanswered hex mode", {.answers = {{"PAGEHEXMODE TRUE", ""}}}, "Чтение журнала прервано на записи 0: нет ответа на PAGEHEXMODE TRUE", 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines and dialogs are cleared for each case, so each case counts only its own output.
    page_.ClearLines();
    host_.dialogs.Clear();
    ModelExchange console(c.config);
    EXPECT_FALSE(Read(console, true));
    EXPECT_EQ(host_.status, c.status);
    EXPECT_FALSE(host_.progress_shown);
    EXPECT_EQ(EventLines().size(), c.events);
    // A broken read ends without the eight-hex-digit CRC line and without the state file.
    EXPECT_FALSE(page_.Lines().last().contains(QRegularExpression("^[0-9A-F]{8}$")));  // no CRC line
    EXPECT_FALSE(std::filesystem::exists(HomeFile("UNIT_100234.TST")));
  }
}

TEST_F(JournalTest, StopEndsTheReadNormally) {
  ModelExchange console(Journal({.count = 200}));
  // Stopping after ten records still ends as a normal read: the counter takes the device's 200 and
  // the state file is written with a valid CRC.
  ASSERT_TRUE(Read(console, true, 10));
  EXPECT_EQ(EventLines().size(), 10);
  EXPECT_EQ(page_.NewRecEdt()->value(), 200);
  EXPECT_TRUE(CheckStateFile(FileText("UNIT_100234.TST")).crc_ok);
}

TEST_F(JournalTest, NoSerialNumberNamesTheFileByTheTime) {
  // The INETCNFG answer is overridden with an IP line alone, leaving no serial number for the file
  // name.
  ModelExchange console(emu::ConsoleConfig{.answers = {{"INETCNFG", "IP=1.2.3.4\r\n"}}});
  ASSERT_TRUE(Read(console, true));
  int tst = 0;
  // The home folder must hold exactly one file, named as six two-digit groups of date and time.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "home")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d\d_\d\d_\d\d_\d\d_\d\d_\d\d\.TST)"))) << name;
    ++tst;
  }
  EXPECT_EQ(tst, 1);
}

TEST_F(JournalTest, StateFileThatCannotBeWrittenGivesAnErrorBox) {
  // A folder that does not exist makes the file write fail, but the read itself still succeeds.
  host_.folder = QString::fromStdString((dir_ / "missing").string()) + "/";
  ModelExchange console(Journal({.count = 3}));
  ASSERT_TRUE(Read(console, true));
  // One error box, naming the full path, follows the read.
  ASSERT_EQ(host_.dialogs.shown().size(), 1);
  EXPECT_TRUE(host_.dialogs.shown()[0].startsWith("error: Не могу записать файл состояния " + host_.folder +
                                                   "UNIT_100234.TST: "))
      << host_.dialogs.shown()[0].toStdString();
}

// Through the page's button, on the pty: a refused password, a read with a stop, and a periodic refresh
// whose ticks fall into the read.
class JournalPageTest : public testing::ToolFixture {
 protected:
  JournalPage page_{host_};
};

TEST_F(JournalPageTest, RefusedPasswordEndsTheReadAtOnce) {
  // The device wants a password other than 40917263, the one the page sends.
  Device({.password = "secret"});
  page_.ReadJournalBtnClick();
  EXPECT_EQ(Sent(), QStringList({"ACCESSENABLED", "PASSWORD 40917263"}));
  EXPECT_EQ(host_.dialogs.shown(), QStringList({"error: Неправильный пароль на запись"}));
  EXPECT_EQ(host_.status, "Неправильный пароль на запись");
  // A refused read leaves the from-beginning box checked and the page idle.
  EXPECT_TRUE(page_.JournalFromBeginChk()->isChecked());
  EXPECT_EQ(page_.State(), JournalPage::ReadState::Idle);
}

TEST_F(JournalPageTest, StopDuringTheReadAndTimerTicksSendNothing) {
  Device(Journal({.count = 30}));
  StatePage state(host_);
  // Periodic refresh on the state page with a 20 ms tick, so ticks fall inside the read.
  state.CycleRefreshBtn()->setChecked(true);
  state.RefreshTmr()->setInterval(20);
  int reads = 0;
  QObject::connect(&host_.link, &ConsoleLink::CommandStarted, [&](const QString& c) {
    // On the third PAGEREAD, a second button click is queued with a zero-delay timer so it runs
    // from the event loop while the read goes on; that click is the stop.
    if (c == "PAGEREAD" && ++reads == 3) QTimer::singleShot(0, &page_, &JournalPage::ReadJournalBtnClick);
  });
  page_.ReadJournalBtnClick();
  state.StopCycle();
  EXPECT_EQ(page_.State(), JournalPage::ReadState::Idle);
  EXPECT_EQ(host_.status, "Чтение завершено");
  const QStringList sent = Sent();
  // Exactly three page reads, so the stop took effect before a fourth.
  EXPECT_EQ(sent.filter("PAGEREAD").size(), 3);
  EXPECT_EQ(sent.count("STEPS"), 1);  // the state block's only
  // One STATE as well: refresh ticks during the read sent no commands.
  EXPECT_EQ(sent.count("STATE"), 1);
  // A finished read unchecks the from-beginning box and writes the state file.
  EXPECT_FALSE(page_.JournalFromBeginChk()->isChecked());
  EXPECT_TRUE(std::filesystem::exists(HomeFile("UNIT_100234.TST")));
}

TEST_F(JournalPageTest, ClearAsksSendsFormatAndWaits) {
  Device(Journal({.count = 30}));
  // The clear's wait is shortened to 50 ms.
  page_.SetClearWaitMs(50);
  // A refused confirmation sends nothing and leaves the clear unconfirmed.
  host_.dialogs.Answer({false});
  page_.ClearEventJournalBtnClick();
  EXPECT_TRUE(Sent().isEmpty());
  EXPECT_FALSE(page_.JournalClearConfirmed());

  host_.dialogs.Answer({true});
  page_.ClearEventJournalBtnClick();
  // Once accepted, the clear sends access, DEBUG 0 and FORMAT 0; no PASSWORD is sent because this
  // device has none set.
  EXPECT_EQ(Sent(), QStringList({"ACCESSENABLED", "DEBUG 0", "FORMAT 0"}));
  EXPECT_TRUE(page_.JournalClearConfirmed());
  EXPECT_EQ(host_.status, "Журнал событий очищен");
  EXPECT_FALSE(host_.progress_shown);
  EXPECT_EQ(host_.progress, 3500);
  // The emulated journal is empty after the clear, so INTEGRAL 6 now answers 0.
  ASSERT_TRUE(host_.link.ExecCommand("INTEGRAL 6"));
  EXPECT_EQ(host_.link.ReplyText(), "0\r\n");
}

TEST_F(JournalPageTest, ClearThatGetsNoAnswerSaysSo) {
  // Each case empties one answer; sent lists the commands up to and including the unanswered one.
  struct Case {
    emu::ConsoleConfig config;
    QStringList sent;
  } cases[] = {
      {{.answers = {{"ACCESSENABLED", ""}}}, {"ACCESSENABLED"}},
      {{.password = "x", .answers = {{"PASSWORD 5081936", ""}}}, {"ACCESSENABLED", "PASSWORD 5081936"}},
      {{.answers = {{"FORMAT 0", ""}}}, {"ACCESSENABLED", "DEBUG 0", "FORMAT 0"}},
  };
  page_.SetClearWaitMs(50);
  // The case with a device password also sends the journal password 5081936.
  for (Case& c : cases) {
    SCOPED_TRACE(c.sent.last().toStdString());
    Device(c.config);
    host_.dialogs.Answer({true});
    page_.ClearEventJournalBtnClick();
    EXPECT_EQ(Sent(), c.sent);
    // Every failure gives a status starting with the same not-done text and leaves the progress
    // bar hidden.
    EXPECT_TRUE(host_.status.startsWith("Очистка журнала не выполнена")) << host_.status.toStdString();
    EXPECT_FALSE(host_.progress_shown);
  }
}

}  // namespace
}  // namespace tarv::balvik
