/*
 * Tests ConsoleLink against an emulated console on a pseudo-terminal. The cases cover reply
 * capture and logging, repeated asking of a silent device, replies that come in chunks, late or
 * unasked, a refused nested exchange, and closed and vanished ports. Port settings and the
 * standalone emulator program are tested too. Each test collects the LogLine and StatusText
 * signals into log_ and status_, and compares log lines with their time stamps removed.
 */
#include "configurator/core/console_link.h"

#include <termios.h>

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include "configurator/core/testing/link_fixture.h"
#include "configurator/formats/param_table.h"
#include "platform/qt/testing/qt_print.h"

namespace tarv::balvik {
namespace {

using namespace std::chrono_literals;

class ConsoleLinkTest : public testing::ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    QObject::connect(&link_, &ConsoleLink::LogLine, [this](const QString& l) { log_ << l; });
    QObject::connect(&link_, &ConsoleLink::StatusText, [this](int panel, const QString& text) {
      status_[panel] = text;
    });
    // The shortest allowed timeout keeps tests with silent or late devices fast.
    link_.SetTimeoutMs(kMinTimeoutMs);
  }

  // Baud index 4 gives B38400, as the settings test below checks. The log is cleared so the open's
  // own lines do not count.
  void Open(int parity = 0) {
    ASSERT_TRUE(link_.OpenComPort(SerialSettings{kCom, 4, parity}));
    log_.clear();
  }

  QStringList Lines(const QString& prefix) const {
    QStringList out;
    for (const QString& l : log_)
      if (l.startsWith(prefix)) out << l;
    return out;
  }

  // The log line as written, without its time stamp.
  static QString Untimed(const QString& line) {
    // For example, "[<<] 12:34:56.789 HARDNUM" becomes "[<<] HARDNUM". A line without a stamp
    // comes back marked "untimed: ", so the comparison fails visibly.
    static const QRegularExpression time(R"(^(\[..\]) \d\d:\d\d:\d\d\.\d\d\d )");
    const auto m = time.match(line);
    return m.hasMatch() ? m.captured(1) + " " + line.mid(m.capturedLength()) : "untimed: " + line;
  }

  ConsoleLink link_;
  QStringList log_;
  // One text per status panel, indexed by the signal's panel number.
  QString status_[3];
};

TEST_F(ConsoleLinkTest, ReadWriteAndManualCommandBytes) {
  Open();
  QStringList shown;
  QObject::connect(&link_, &ConsoleLink::CommandStarted, [&](const QString& t) { shown << t; });

  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  EXPECT_EQ(link_.ReplyText(), "100234\r\n");
  ASSERT_TRUE(link_.ExecCommand("PARAM_ACTIVE 1 TRUE"));
  EXPECT_EQ(link_.ReplyText(), "TRUE\r\n");
  // The manual command is sent with CR LF added, while ExecCommand sends the bare text.
  ASSERT_TRUE(link_.ManualCommand("VER"));
  EXPECT_EQ(link_.ReplyText(), "TARV-5 GSM V3.07\r\n");

  EXPECT_EQ(console_->Commands(), (std::vector<std::string>{"HARDNUM", "PARAM_ACTIVE 1 TRUE", "VER\r\n"}));
  // The manual command is not written back into the command line.
  EXPECT_EQ(shown, (QStringList{"HARDNUM", "PARAM_ACTIVE 1 TRUE"}));
  // Three commands give one sent line and one received line each.
  ASSERT_EQ(log_.size(), 6);
  EXPECT_EQ(Untimed(log_[0]), "[<<] HARDNUM");
  EXPECT_EQ(Untimed(log_[1]), "[>>] 100234\r\n");
  EXPECT_EQ(Untimed(log_[4]), "[<<] VER\r\n");
}

TEST_F(ConsoleLinkTest, SilentDeviceIsAskedAttemptsTimes) {
  console_->SetBehaviour(emu::ConsoleBehaviour{.silent = true});
  Open();
  // Each attempt sends the command once and logs one sent line, and no received line appears.
  for (int attempts : {1, 2}) {
    SCOPED_TRACE(attempts);
    log_.clear();
    const auto before = console_->Commands().size();
    link_.SetAttempts(attempts);
    EXPECT_FALSE(link_.ExecCommand("VER"));
    EXPECT_FALSE(link_.ReplyComplete());
    EXPECT_TRUE(link_.ReplyText().isEmpty());
    EXPECT_EQ(console_->Commands().size() - before, std::size_t(attempts));
    EXPECT_EQ(Lines("[<<]").size(), attempts);
    EXPECT_TRUE(Lines("[>>]").isEmpty());
  }
}

TEST_F(ConsoleLinkTest, ReplyInChunksEndsOnce) {
  // Four chunks 25 ms apart must still make one reply and one received log line.
  console_->SetBehaviour(emu::ConsoleBehaviour{.chunks = 4, .gap = 25ms});
  Open();
  ASSERT_TRUE(link_.ExecCommand("VER"));
  EXPECT_EQ(link_.ReplyText(), "TARV-5 GSM V3.07\r\n");
  EXPECT_EQ(console_->Commands().size(), 1u);
  EXPECT_EQ(Lines("[>>]").size(), 1);
}

TEST_F(ConsoleLinkTest, LateTextIsLoggedByTimerAndNotTakenIntoNextReply) {
  // A 700 ms delay outlasts the minimum timeout, so the single attempt fails before the answer
  // arrives.
  console_->SetBehaviour(emu::ConsoleBehaviour{.delay = 700ms});
  Open();
  link_.SetAttempts(1);
  EXPECT_FALSE(link_.ExecCommand("VER"));
  ASSERT_TRUE(qtui::WaitFor([&] { return !Lines("[>>]").isEmpty(); }));
  EXPECT_EQ(Untimed(Lines("[>>]").front()), "[>>] TARV-5 GSM V3.07\r\n");
  // The late text is kept in ReplyText without marking the reply complete.
  EXPECT_EQ(link_.ReplyText(), "TARV-5 GSM V3.07\r\n");
  EXPECT_FALSE(link_.ReplyComplete());

  console_->SetBehaviour({});
  // The next exchange starts with an empty reply, so the late VER text is not mixed in.
  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  EXPECT_EQ(link_.ReplyText(), "100234\r\n");
}

TEST_F(ConsoleLinkTest, LateTextBeforeTheNextCommandIsLoggedFirst) {
  console_->SetBehaviour(emu::ConsoleBehaviour{.delay = 600ms});
  Open();
  link_.SetAttempts(1);
  EXPECT_FALSE(link_.ExecCommand("VER"));
  console_->SetBehaviour({});
  // The late answer waits unread, and the next exchange must log it before its own command.
  QThread::msleep(400);  // the late answer is written meanwhile, nobody reads it
  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  EXPECT_EQ(link_.ReplyText(), "100234\r\n");
  QStringList untimed;
  for (const QString& l : log_) untimed << Untimed(l);
  EXPECT_EQ(untimed, (QStringList{"[<<] VER", "[>>] TARV-5 GSM V3.07\r\n", "[<<] HARDNUM", "[>>] 100234\r\n"}));
}

TEST_F(ConsoleLinkTest, UnaskedBytesDoNotEndTheNextReplyEarly) {
  Open();
  console_->SendUnasked("RING\r\n");
  // Waits until the link has received RING, so it is not left for the exchange below.
  ASSERT_TRUE(qtui::WaitFor([&] { return !link_.ReplyText().isEmpty(); }));
  console_->SetBehaviour(emu::ConsoleBehaviour{.delay = 300ms});
  // The timeout is longer than the 300 ms delay, so only an early end of the reply could fail
  // this.
  link_.SetTimeoutMs(2000);
  link_.SetAttempts(1);
  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  // The unasked RING neither ends the reply early nor becomes part of it.
  EXPECT_EQ(link_.ReplyText(), "100234\r\n");
  EXPECT_EQ(Untimed(Lines("[>>]").front()), "[>>] RING\r\n");
}

TEST_F(ConsoleLinkTest, NoSecondExchangeWhileOneRuns) {
  console_->SetBehaviour(emu::ConsoleBehaviour{.delay = 200ms});
  Open();
  QSignalSpy busy(&link_, &ConsoleLink::BusyChanged);
  bool second = true;
  // The timer fires 50 ms into the 200 ms wait of the running exchange, so this second call is
  // made during it.
  QTimer::singleShot(50, [&] { second = link_.ExecCommand("VER"); });
  ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  EXPECT_FALSE(second);
  EXPECT_EQ(link_.ReplyText(), "100234\r\n");
  EXPECT_EQ(console_->Commands(), std::vector<std::string>{"HARDNUM"});
  // Busy turns on once and off once for the whole exchange.
  ASSERT_EQ(busy.size(), 2);
  EXPECT_TRUE(busy[0][0].toBool());
  EXPECT_FALSE(busy[1][0].toBool());
}

TEST_F(ConsoleLinkTest, ClosedPortSendsNothing) {
  EXPECT_FALSE(link_.IsOpen());
  // Preset to show that a failed exchange on a closed port still clears panel 1.
  status_[1] = "Чтение";
  EXPECT_FALSE(link_.ExecCommand("VER"));
  EXPECT_FALSE(link_.ReplyComplete());
  EXPECT_TRUE(log_.isEmpty());
  EXPECT_TRUE(status_[1].isEmpty());
  EXPECT_TRUE(console_->Commands().empty());
}

TEST_F(ConsoleLinkTest, OpenAndCloseStatusTexts) {
  Open();
  EXPECT_EQ(status_[0], "Порт COM7 открыт");
  link_.ClosePort();
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_EQ(status_[0], "Порт COM7 закрыт");
  // COM200 is neither in the COM folder nor a serial device here.
  EXPECT_FALSE(link_.OpenComPort(SerialSettings{200, 4, 0}));
  EXPECT_EQ(status_[0], "Не могу открыть порт COM200");
  EXPECT_FALSE(link_.IsOpen());
}

TEST_F(ConsoleLinkTest, SettingsReachThePortAndRefusalsAreLogged) {
  struct Case {
    int baud_index, parity_index;
    speed_t speed;
    const char* refused;  // a pseudo-terminal has no modem lines and keeps no parity bit
  };
  // Baud indices 2, 4 and 6 give B9600, B38400 and B115200; parity indices 1 and 2 are EVEN and
  // ODD.
  for (const Case c : {Case{4, 0, B38400, ""}, Case{2, 1, B9600, "четность EVEN"}, Case{6, 2, B115200, "четность ODD"}}) {
    SCOPED_TRACE(c.parity_index);
    log_.clear();
    ASSERT_TRUE(link_.OpenComPort(SerialSettings{kCom, c.baud_index, c.parity_index}));
    EXPECT_EQ(status_[0], "Порт COM7 открыт");
    const termios t = console_->PortSettings();
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    QStringList refusals = Lines("[!!]");
    for (QString& l : refusals) l = Untimed(l);
    // DTR and RTS refusals are expected for every case.
    QStringList expected{"[!!] Порт COM7 не принял настройку DTR", "[!!] Порт COM7 не принял настройку RTS"};
    if (*c.refused) expected << QString("[!!] Порт COM7 не принял настройку ") + c.refused;
    EXPECT_EQ(refusals, expected);
    // The exchange still works after the refusals.
    ASSERT_TRUE(link_.ExecCommand("HARDNUM"));
  }
}

TEST_F(ConsoleLinkTest, PortThatGoesAwayIsClosed) {
  Open();
  QSignalSpy changed(&link_, &ConsoleLink::PortStateChanged);
  // Destroying the console removes its pseudo-terminal, and the link notices this later, which is
  // why the test waits.
  console_.reset();
  ASSERT_TRUE(qtui::WaitFor([&] { return !link_.IsOpen(); }));
  EXPECT_EQ(status_[0], "Связь с портом COM7 потеряна");
  EXPECT_GE(changed.size(), 1);
  EXPECT_FALSE(link_.ExecCommand("VER"));
}

TEST(ConsoleEmulator, KnowsEveryParameterKeyword) {
  emu::ConsoleModel console(emu::ConsoleConfig{});
  // Every parameter keyword must get an answer other than ERROR from the emulator model.
  for (int i = 0; i < kParamCount; ++i) EXPECT_NE(console.Answer(ParamNames(i)), "ERROR\r\n") << ParamNames(i);
}

TEST_F(ConsoleLinkTest, EmulatorProgramServesTheConsole) {
  QProcess emulator;
  // Runs the emulator as a separate process on COM9 with firmware 4.10 and replies in three
  // chunks.
  emulator.start(TARV_EMU_PATH, {"console", "--com", "9", "--version", "4.10", "--chunks", "3"});
  ASSERT_TRUE(emulator.waitForReadyRead(5000));
  // A line starting with "ready " marks the point where the port can be opened.
  EXPECT_TRUE(emulator.readLine().startsWith("ready "));
  ASSERT_TRUE(link_.OpenComPort(SerialSettings{9, 4, 0}));
  ASSERT_TRUE(link_.ExecCommand("VER"));
  EXPECT_EQ(link_.ReplyText(), "TARV-5 GSM V4.10\r\n");
  emulator.terminate();
  ASSERT_TRUE(emulator.waitForFinished(5000));
  EXPECT_EQ(emulator.exitCode(), 0);
  // Stopping the process closes the port, and the link reports the lost connection on panel 0.
  ASSERT_TRUE(qtui::WaitFor([&] { return !link_.IsOpen(); }));
  EXPECT_EQ(status_[0], "Связь с портом COM9 потеряна");
}

}  // namespace
}  // namespace tarv::balvik
