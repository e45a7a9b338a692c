// The console's logic against a scripted fake broker on 127.0.0.1: the exact frames it writes, the
// packages driven by the answers the fake sends back, the time-outs, the walk through the devices.
#include "monitor/core/console_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "monitor/core/broker_link.h"
#include "monitor/core/testing/fake_broker.h"
#include "platform/qt/testing/wait_for.h"
#include "platform/read_file.h"
#include "protocol/crc16.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using namespace tarv::protocol;
using qtui::WaitFor;

// Waits out the whole span, since the condition never holds, so that timers and answers due within
// it can arrive before the test checks that nothing more happened.
void Spin(int ms) {
  WaitFor([] { return false; }, ms);
}

// The scripted broker, answering the frames of the devices it knows.
class AnsweringBroker {
 public:
  // Each frame the fake receives is looked up by its device id. Ids without an Answer entry get no
  // reply, so the session's wait runs out for them. Known ids get their text after the stored
  // delay, in a frame of slot 5 and class A that echoes the id, port and baud index of the frame
  // that asked.
  AnsweringBroker() {
    broker_.on_frame = [this](const Bytes& frame) {
      const auto it = answers_.find(FrameDeviceId(frame.data()));
      if (it == answers_.end()) return;
      const std::string& text = it->second.first;
      broker_.SendLater(it->second.second,
                        BuildTransitFrame({5, FrameClass::A, FrameDeviceId(frame.data()), FramePort(frame.data()),
                                           FrameBaudIndex(frame.data()), Bytes(text.begin(), text.end())}));
    };
  }
  quint16 port() const { return broker_.port(); }
  const std::vector<Bytes>& frames() const { return broker_.frames(); }
  std::size_t bytes_received() const { return broker_.bytes_received(); }
  // Devices that answer, with the answer text and its delay.
  void Answer(std::uint32_t device_id, std::string text, int delay_ms = 0) { answers_[device_id] = {text, delay_ms}; }
  void Send(const Bytes& frame) { broker_.Send(frame); }

 private:
  testing::FakeBroker broker_;
  std::map<std::uint32_t, std::pair<std::string, int>> answers_;
};

// One row holding device 123 by default, matching the target that SetUp gives the session. Tests
// replace ids and selected directly to set up a walk over several devices.
class FakeDevices final : public ConsoleDeviceList {
 public:
  int RowCount() const override { return static_cast<int>(ids.size()); }
  int SelectedRow() const override { return selected; }
  void SelectRow(int row) override { selected = row; }
  std::uint32_t DeviceIdAt(int row) const override { return ids[static_cast<std::size_t>(row)]; }
  std::vector<std::uint32_t> ids = {123};
  int selected = 0;
};

// Strips the kFrameHeader bytes in front and the two CRC bytes at the end. For the 21-byte
// REGISTERS frame that leaves 21 - 10 - 2 = 9 bytes.
std::string Payload(const Bytes& frame) { return std::string(frame.begin() + kFrameHeader, frame.end() - 2); }

class ConsoleSessionTest : public ::testing::Test {
 protected:
  // The link must be active before the frame signal is wired to the session. The short timings
  // keep waits brief, and the fixed clock makes the date in ErrorList predictable.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    link_.SetPort(broker_.port());
    link_.Open("127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return link_.IsActive(); }));
    QObject::connect(&link_, &BrokerLink::ConsoleFrame, &session_, &ConsoleSession::FrameArrived);
    QObject::connect(&session_, &ConsoleSession::LineAdded, [&](const QString& line) { log_ << line; });
    session_.SetTimings({.wait_answer_ms = 600, .auto_package_ms = 50, .open_timeout_ms = 300, .open_poll_ms = 10,
                         .send_pause_ms = 5});
    session_.SetTarget(123);
    session_.SetClock([] { return QDateTime(QDate(2026, 12, 16), QTime(1, 2, 3)); });
  }

  // Sends one command in mode 0 and waits until the send has ended.
  void Command(const QString& text) {
    session_.SetCommandText(text);
    session_.ClickSend();
    // Busy stays true from the click until the send ends, including any wait to open the link, so
    // the next command never overlaps it.
    ASSERT_TRUE(WaitFor([&] { return !session_.Busy(); }));
  }
  bool LogHas(const QString& line) const { return log_.contains(line); }
  QString HistoryPath() const { return dir_.filePath("Quelm.hst"); }

  QTemporaryDir dir_;
  AnsweringBroker broker_;
  BrokerLink link_;
  FakeDevices devices_;
  // Members are built in declaration order, so dir_ already exists when HistoryPath() runs here,
  // and link_ exists before the session that takes it.
  ConsoleSession session_{link_, devices_, HistoryPath()};
  QStringList log_;
};

// A 9-byte command sent to 0x12345678 makes a 21-byte frame. It holds 0x01 and 'A', the id with
// its low byte first, the length 9 as two bytes, byte eight, 0x02, the payload, and then a CRC
// over the first 19 bytes. The spaces around the typed command are trimmed before it is sent and
// logged.
TEST_F(ConsoleSessionTest, FrameBytesAndTheSequenceInByteEight) {
  session_.SetTarget(0x12345678);
  Command("  REGISTERS ");
  ASSERT_TRUE(WaitFor([&] { return broker_.frames().size() == 1; }));
  Bytes expected = {0x01, 0x41, 0x78, 0x56, 0x34, 0x12, 0x09, 0x00, 0x03, 0x02, 'R', 'E', 'G', 'I', 'S', 'T', 'E', 'R', 'S'};
  expected.resize(21);
  AppendCrc16(expected.data(), 19);
  EXPECT_EQ(broker_.frames()[0], expected);
  EXPECT_EQ(broker_.frames()[0].size(), 21u);
  EXPECT_TRUE(LogHas("<< REGISTERS"));
  // In byte eight the high four bits count sends modulo 16 while the low four stay 3. Frame 0 has
  // 0x03, frames 14 and 15 have 0xE3 and 0xF3, and the seventeenth frame wraps back to 0x03.
  for (int i = 2; i <= 17; ++i) Command("VER");
  ASSERT_TRUE(WaitFor([&] { return broker_.frames().size() == 17; }));
  EXPECT_EQ(broker_.frames()[14][8], 0xE3);
  EXPECT_EQ(broker_.frames()[15][8], 0xF3);
  EXPECT_EQ(broker_.frames()[16][8], 0x03);
  for (const Bytes& f : broker_.frames()) EXPECT_TRUE(HasValidCrc(f.data(), f.size()));
}

// 2036 payload bytes plus the 10-byte header and the 2-byte CRC fill exactly 2048 bytes.
TEST_F(ConsoleSessionTest, UpTo2036BytesInOneFrameLongerRefusedBlanksNothing) {
  Command(QString(2036, QChar(0x0416)));  // Ж: one byte in Windows-1251
  ASSERT_TRUE(WaitFor([&] { return broker_.frames().size() == 1; }));
  EXPECT_EQ(broker_.frames()[0].size(), 2048u);
  EXPECT_EQ(Payload(broker_.frames()[0]), std::string(2036, '\xC6'));
  // From here nothing may reach the broker. A 2037-byte command is refused with one log line and a
  // blank command is dropped silently, so neither the sequence nor the history moves.
  const std::size_t before = broker_.bytes_received();
  log_.clear();
  Command(QString(2037, 'A'));
  Command("   ");
  Spin(200);
  EXPECT_EQ(broker_.bytes_received(), before);
  EXPECT_EQ(log_, QStringList{"Команда длиннее 2036 байт не отправлена: 2037 байт"});
  EXPECT_EQ(session_.Sequence(), 1);
  EXPECT_EQ(session_.History().size(), 1);
}

TEST_F(ConsoleSessionTest, HistoryKeepsACommandOnceAndIsWrittenInWindows1251) {
  Command("VER");
  Command("VER");
  Command("ver");
  Command("Пароль");
  // The second VER is not added again, while ver differs by case and is kept as its own entry.
  EXPECT_EQ(session_.History(), (QStringList{"VER", "ver", "Пароль"}));
  session_.SetMode(ConsoleMode::Package);
  session_.SetHistory({"VER", "SW1"});
  // Sending the list in package mode leaves the history it walks unchanged.
  session_.SendListOfCmdClick();
  EXPECT_EQ(session_.History(), (QStringList{"VER", "SW1"}));
  session_.SetHistory({"VER", "", "ver", "Пароль"});
  // Close writes every entry, the empty one included, each followed by CRLF, and puts the session
  // back into command mode.
  ASSERT_EQ(session_.Close(), 0);
  EXPECT_EQ(session_.Mode(), ConsoleMode::Command);
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(HistoryPath().toStdString(), bytes), 0);
  EXPECT_EQ(bytes, "VER\r\n\r\nver\r\n\xCF\xE0\xF0\xEE\xEB\xFC\r\n");
  session_.SetHistory({});
  // Show reloads the file written by the last Close into the cleared history.
  ASSERT_EQ(session_.Show(), 0);
  EXPECT_EQ(session_.History(), (QStringList{"VER", "", "ver", "Пароль"}));
  session_.SetHistory({});
  // An empty history is saved as an empty file, not as a single CRLF.
  ASSERT_EQ(session_.Close(), 0);
  bytes.clear();
  ASSERT_EQ(platform::ReadWholeFile(HistoryPath().toStdString(), bytes), 0);
  EXPECT_EQ(bytes, "");
}

// With the link closed, the command first logs the opening line and is sent only once the link is
// up.
TEST_F(ConsoleSessionTest, OpensTheLinkFirstOrGivesUp) {
  link_.Close();
  Command("VER");
  EXPECT_EQ(log_.value(0), "Открываю соединение... Ждите...");
  ASSERT_TRUE(WaitFor([&] { return broker_.frames().size() == 1; }));
  EXPECT_EQ(log_.value(1), "<< VER");

  // The probe server only borrows a free local port and is destroyed at the end of the block, so
  // nothing listens on the port that dead is given.
  BrokerLink dead;
  {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    dead.SetPort(probe.serverPort());
  }
  dead.Open("127.0.0.1");
  dead.Close();
  // Opening fails here, so after open_timeout_ms of polling every open_poll_ms the session logs
  // the failure line and stops being busy without sending anything.
  ConsoleSession lonely(dead, devices_, HistoryPath());
  lonely.SetTimings({.open_timeout_ms = 300, .open_poll_ms = 10});
  QStringList lines;
  QObject::connect(&lonely, &ConsoleSession::LineAdded, [&](const QString& line) { lines << line; });
  lonely.SetCommandText("VER");
  lonely.ClickSend();
  // Busy is already true right after the click, while the open is still pending.
  EXPECT_TRUE(lonely.Busy());
  ASSERT_TRUE(WaitFor([&] { return !lonely.Busy(); }));
  EXPECT_EQ(lines, (QStringList{"Открываю соединение... Ждите...", "Не удалось открыть соединение"}));
  EXPECT_FALSE(dead.IsActive());
}

struct PackageCase {
  QStringList history;
  std::vector<std::string> sent;
};

// Each case sets a history and expects the lines sent one after each answer, up to the first empty
// or blank entry. An empty first line sends nothing but still logs the finished-package line once.
// Each sent line is answered, so the count of answer lines equals the count of lines sent, with
// the CRLF of the answer dropped from the shown text.
TEST_F(ConsoleSessionTest, PackageSendsEachLineAfterTheAnswerUntilAnEmptyOrBlankLine) {
  broker_.Answer(123, "OK\r\n");
  const PackageCase cases[] = {
      {{"A", "B", "", "C"}, {"A", "B"}},
      {{"A", "B", "   ", "C"}, {"A", "B"}},  // blanks end it too
      {{"A", "B"}, {"A", "B"}},
      {{"", "A"}, {}},
  };
  session_.SetMode(ConsoleMode::Package);
  for (const auto& c : cases) {
    const std::size_t first = broker_.frames().size();
    log_.clear();
    session_.SetHistory(c.history);
    session_.ClickSend();
    ASSERT_TRUE(WaitFor([&] { return log_.contains("Пакет выполнен"); })) << c.history.join('|').toStdString();
    // The short spin gives a wrongly sent extra line time to appear before the frames are counted.
    Spin(50);
    std::vector<std::string> sent;
    for (std::size_t i = first; i < broker_.frames().size(); ++i) sent.push_back(Payload(broker_.frames()[i]));
    EXPECT_EQ(sent, c.sent) << c.history.join('|').toStdString();
    EXPECT_EQ(log_.value(0), "Посылка пакета команд на  TARV 123");
    EXPECT_EQ(log_.count("Пакет выполнен"), 1);
    EXPECT_FALSE(session_.WaitAnswerTimer().isActive());
    EXPECT_EQ(log_.count(">> OK"), static_cast<int>(c.sent.size()));
  }
  // The history is the last case's, left as set by the package sends.
  EXPECT_EQ(session_.History(), (QStringList{"", "A"}));
}

// In command mode an answer ends the exchange. Only in package mode does an answer move on to the
// next line.
TEST_F(ConsoleSessionTest, AnswersMoveOnlyPackagesAndTypingCounts) {
  broker_.Answer(123, "TRUE\r\n");
  Command("SW1");
  ASSERT_TRUE(WaitFor([&] { return LogHas(">> TRUE"); }));
  Spin(50);
  EXPECT_EQ(broker_.frames().size(), 1u);  // mode 0: nothing further

  session_.SetMode(ConsoleMode::Package);
  session_.SetHistory({"SW1", "SW2"});
  session_.LogEditedByUser();  // typing into the log sends the next (here the first) line
  ASSERT_TRUE(WaitFor([&] { return log_.contains("Пакет выполнен"); }));
  // The first VER frame plus SW1 and SW2 make three frames in all.
  EXPECT_EQ(broker_.frames().size(), 3u);
}

TEST_F(ConsoleSessionTest, OnlyWholeFramesOfTheTargetDeviceAreShown) {
  broker_.Answer(123, "x");
  Command("VER");
  ASSERT_TRUE(WaitFor([&] { return LogHas(">> x"); }));
  log_.clear();
  Bytes other = BuildTransitFrame({5, FrameClass::A, 124, 3, 2, {'y'}});
  // Device 124 is not the target, so its frame shows nothing.
  session_.FrameArrived(other);
  Bytes cut = BuildTransitFrame({5, FrameClass::A, 123, 3, 2, {'z', 'z'}});
  cut.pop_back();
  // A frame missing its last byte is dropped as a whole.
  session_.FrameArrived(cut);
  // The text a, CR, b, CRLF is shown with the trailing CRLF removed and the lone CR turned into a
  // line break.
  session_.FrameArrived(BuildTransitFrame({5, FrameClass::A, 123, 3, 2, {'a', '\r', 'b', '\r', '\n'}}));
  EXPECT_EQ(log_, QStringList{">> a\nb"});
}

// The answer comes at once, inside each 300 ms send pause, yet the package still waits out the
// pause before the next line. Three lines therefore take at least 900 ms, and no time-out appears
// because wait_answer_ms is 2000.
TEST_F(ConsoleSessionTest, AnAnswerDuringTheSendPauseMovesThePackageOnAfterIt) {
  broker_.Answer(123, "OK");
  session_.SetTimings({.wait_answer_ms = 2000, .send_pause_ms = 300});
  session_.SetMode(ConsoleMode::Package);
  session_.SetHistory({"A", "B", "C"});
  QElapsedTimer t;
  t.start();
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return log_.contains("Пакет выполнен"); }));
  EXPECT_EQ(broker_.frames().size(), 3u);
  EXPECT_GE(t.elapsed(), 800);  // each command waited for its pause
  EXPECT_FALSE(LogHas("Время ожидания истекло..."));
}

// Six lines answered after 100 ms each take over 600 ms in all, which is longer than the 400 ms
// wait. The missing time-out shows that the wait restarts with each command. With the default
// single device 123, the group ends after one device and counts one good package.
TEST_F(ConsoleSessionTest, TheTimeOutRunsFromEachCommandOfAPackage) {
  broker_.Answer(123, "OK", 100);
  session_.SetTimings({.wait_answer_ms = 400, .auto_package_ms = 50, .send_pause_ms = 5});
  session_.SetMode(ConsoleMode::GroupPackage);
  session_.SetHistory({"A", "B", "C", "D", "E", "F"});
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return log_.contains("Задание завершено"); }, 5000));
  EXPECT_EQ(broker_.frames().size(), 6u);
  EXPECT_FALSE(LogHas("Время ожидания истекло..."));
  EXPECT_EQ(session_.GoodPackages(), 1);
  EXPECT_EQ(session_.ErrorPackages(), 0);
}

// Device 2 never answers. Its first line is sent once and repeated twice, three time-outs in all,
// and then the device is given up, listed with the fixed clock's date and counted as an error.
// Devices 1 and 3 receive both lines, and the move to the next device is logged twice.
TEST_F(ConsoleSessionTest, GroupPackageRepeatsGivesUpAndCountsTheLastDevice) {
  devices_.ids = {1, 2, 3};
  devices_.selected = 0;
  session_.SetTarget(1);
  broker_.Answer(1, "OK");
  broker_.Answer(3, "OK");
  session_.SetTimings({.wait_answer_ms = 200, .auto_package_ms = 50, .send_pause_ms = 5});
  session_.SetRepeatsAllowed(2);
  session_.SetMode(ConsoleMode::GroupPackage);
  session_.SetHistory({"VER", "SW1"});
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return log_.contains("Задание завершено"); }, 8000));
  std::map<std::uint32_t, int> frames;
  for (const Bytes& f : broker_.frames()) ++frames[FrameDeviceId(f.data())];
  EXPECT_EQ(frames, (std::map<std::uint32_t, int>{{1, 2}, {2, 3}, {3, 2}}));  // device 2: its first line, 3 times
  EXPECT_EQ(log_.count("Время ожидания истекло..."), 3);
  EXPECT_EQ(log_.count("Следующий прибор..."), 2);
  EXPECT_TRUE(LogHas("Прибор ID:2 не получил пакет!"));
  EXPECT_EQ(session_.ErrorList(), QStringList{"Дата:16.12.2026 01:02:03 Прибор ID:2"});
  EXPECT_EQ(session_.GoodPackages(), 2);
  EXPECT_EQ(session_.ErrorPackages(), 1);
  // The walk leaves the target and the caption on the last device and resets the repeat count to
  // 0.
  EXPECT_EQ(session_.TargetDeviceId(), 3u);
  EXPECT_EQ(session_.Caption(), "Консоль управления TARV 3");
  EXPECT_EQ(log_.back(), "Задание завершено");
  EXPECT_EQ(session_.RepeatsDone(), 0);

  // A give-up on the last device is counted and listed too.
  log_.clear();
  // With no repeats, device 2 in the last row times out once. It is still counted and listed,
  // which brings both totals to 2.
  devices_.ids = {1, 2};
  devices_.selected = 1;
  session_.SetTarget(2);
  session_.SetRepeatsAllowed(0);
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return log_.contains("Задание завершено"); }, 3000));
  EXPECT_EQ(session_.ErrorPackages(), 2);
  EXPECT_EQ(session_.ErrorList().size(), 2);
}

TEST_F(ConsoleSessionTest, ClosingDuringAPackageStopsItsTimers) {
  broker_.Answer(123, "late", 200);
  session_.SetMode(ConsoleMode::Package);
  session_.SetHistory({"A", "B"});
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return broker_.frames().size() == 1; }));
  // Close stops the package's timers and returns to command mode, so B is never sent.
  ASSERT_EQ(session_.Close(), 0);
  EXPECT_FALSE(session_.WaitAnswerTimer().isActive());
  EXPECT_EQ(session_.Mode(), ConsoleMode::Command);
  // The late answer is still logged after Close.
  ASSERT_TRUE(WaitFor([&] { return LogHas(">> late"); }));
  Spin(100);
  EXPECT_EQ(broker_.frames().size(), 1u);

  // Between two devices of a group package the next device's start is called off.
  devices_.ids = {1, 2};
  // No answer comes within 100 ms, so with no repeats the package gives up and arms the 300 ms
  // auto-package timer. Close while that timer runs means no further frame is sent, even after 400
  // ms.
  session_.SetTimings({.wait_answer_ms = 100, .auto_package_ms = 300, .send_pause_ms = 5});
  session_.SetRepeatsAllowed(0);
  session_.SetMode(ConsoleMode::GroupPackage);
  session_.ClickSend();
  ASSERT_TRUE(WaitFor([&] { return session_.AutoPackageTimer().isActive(); }));
  const std::size_t sent = broker_.frames().size();
  session_.Close();
  Spin(400);
  EXPECT_EQ(broker_.frames().size(), sent);
}

// Down and Up move the selection one row and stop at either end. They take the target from the new
// row and reset RepeatsDone. NavChanged reports whether moving up and down is still possible:
// (true, false) on the last row and (false, true) on the first.
TEST_F(ConsoleSessionTest, NavigationThroughTheDeviceTable) {
  devices_.ids = {7, 8, 9};
  devices_.selected = 1;
  std::pair<bool, bool> nav;
  QObject::connect(&session_, &ConsoleSession::NavChanged, [&](bool up, bool down) { nav = {up, down}; });
  session_.SetRepeatsDone(2);
  session_.DownBtnClick();
  EXPECT_EQ(devices_.selected, 2);
  EXPECT_EQ(session_.TargetDeviceId(), 9u);
  EXPECT_EQ(session_.RepeatsDone(), 0);
  EXPECT_EQ(nav, std::make_pair(true, false));
  session_.DownBtnClick();
  EXPECT_EQ(devices_.selected, 2);
  session_.UpBtnClick();
  session_.UpBtnClick();
  session_.UpBtnClick();
  EXPECT_EQ(devices_.selected, 0);
  EXPECT_EQ(session_.TargetDeviceId(), 7u);
  EXPECT_EQ(nav, std::make_pair(false, true));
  session_.SetHistory({"A", "B"});
  // A click on a history row copies that entry into the command field. Row 2 lies past the two
  // entries, so the text stays B.
  session_.HistoryLineClicked(1);
  EXPECT_EQ(session_.CommandText(), "B");
  session_.HistoryLineClicked(2);
  EXPECT_EQ(session_.CommandText(), "B");
}

}  // namespace
}  // namespace tarv::quelm
