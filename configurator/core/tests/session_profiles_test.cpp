/*
 * Runs the profile, factory-defaults and Ethernet sessions through Sessions' button handlers
 * against an emulated console. It checks the exact commands sent and the host's profile, statuses,
 * progress and dialogs. Several tests run a QTimer during the session: its ticks show that the
 * session's waits keep the Qt event loop running, and guard_.Busy() shows the guard stays held.
 * Sessions that end in a read add kShortRead, the read of a 1.83 device.
 */
#include <QTimer>

#include "configurator/core/tests/session_fixture.h"
#include "platform/qt/testing/qt_print.h"

namespace tarv::balvik {
namespace {

using Strings = std::vector<std::string>;

// What a read of a version 1.83 device sends: HARDNUM and VER, no further parameter.
const Strings kShortRead = {"ACCESSENABLED", "DEBUG 0",  "RS232_CON TRUE", "MODEM_CON TRUE",
                            "HANDLEMODE TRUE", "HARDNUM", "VER",            "HANDLEMODE FALSE"};

// Takes a by value, so it appends to a copy and leaves the caller's vector alone.
Strings Join(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ProfilesTest : public testing::SessionFixture {};

// Only a bare one-digit reply selects a profile: "2" sets host_.profile to 1, one less than the
// reply. "2\r\n", "12" and silence leave it at 0. Whatever the reply, the full read follows.
TEST_F(ProfilesTest, LoadSelectsOnlyByAOneDigitReplyThenReadsAll) {
  const std::pair<const char*, int> cases[] = {{"2", 1}, {"2\r\n", 0}, {"12", 0}, {"", 0}};
  for (const auto& [reply, selected] : cases) {
    SCOPED_TRACE(reply);
    // The host outlives each case, so its profile and firmware are reset. The empty firmware lets
    // the read set the version again.
    host_.profile = 0;
    host_.firmware = {};
    Device(emu::ConsoleConfig{.version = "1.83", .answers = {{"ACTIVEPROFILE 1", reply}}});
    sessions_.LoadProfileBtnClick();
    Strings expected = {"ACCESSENABLED", "ACTIVEPROFILE 1"};
    // An empty reply string means silence, which makes the session try the command once more.
    if (!*reply) expected.push_back("ACTIVEPROFILE 1");  // its second attempt
    EXPECT_EQ(Commands(), Join(expected, kShortRead));
    EXPECT_EQ(host_.profile, selected);
  }
}

// Save sends SAVEPROFILE with the profile plus one (2 gives 3). Load then sends ACTIVEPROFILE 3,
// each after the trimmed password.
TEST_F(ProfilesTest, LoadAndSaveSendThePasswordByTheirOwnTests) {
  // A closed device answers "FALSE": both send the trimmed password.
  Device(emu::ConsoleConfig{.version = "1.83", .password = "secret"});
  host_.password = " secret ";
  host_.profile = 2;
  sessions_.SaveProfileBtnClick();
  EXPECT_EQ(Commands(), (Strings{"ACCESSENABLED", "PASSWORD secret", "SAVEPROFILE 3"}));
  EXPECT_EQ(host_.profile, 2);  // "3" CR LF selects nothing
  // Device() restarts the console, so Commands() holds only the load's commands.
  Device(emu::ConsoleConfig{.version = "1.83", .password = "secret"});
  sessions_.LoadProfileBtnClick();
  const Strings sent = Commands();
  // Only the first three commands are compared; the read after them is not checked here.
  EXPECT_EQ(Strings(sent.begin(), sent.begin() + 3), (Strings{"ACCESSENABLED", "PASSWORD secret", "ACTIVEPROFILE 3"}));
}

// With all_profiles set, the save counts down from 4 to 1 whatever the current profile is. The
// silent SAVEPROFILE 2 is sent twice and the count still goes on to 1, after which the profile is
// 0.
TEST_F(ProfilesTest, SaveIntoAllProfilesGoesFromFourToOne) {
  Device(emu::ConsoleConfig{.answers = {{"SAVEPROFILE 2", ""}}});
  host_.all_profiles = true;
  host_.profile = 3;
  sessions_.SaveProfileBtnClick();
  Strings expected = {"ACCESSENABLED", "SAVEPROFILE 4", "SAVEPROFILE 3", "SAVEPROFILE 2", "SAVEPROFILE 2",
                      "SAVEPROFILE 1"};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(host_.profile, 0);
}

// At 305 nothing is sent and the box reports the settings as correct. At 209 a bare
// CHECKACTIVEPROFILE is sent, and at 322 one with the profile plus one (2 gives 3). A reply with a
// leading space and CR LF still counts as GOOD. "G", "OD" and "BAD" count as bad, and silence is
// retried once before the box reports bad.
TEST_F(ProfilesTest, CheckAsksByVersionAndTakesOnlyAWholeGood) {
  struct Case {
    std::uint16_t version;
    std::map<std::string, std::string> answers;
    Strings commands;
    QString box;
  };
  const QString good = "information: Текущие настройки прибора корректны!";
  const QString bad = "warning: Текущие настройки прибора содержат неверную информацию!";
  const Case cases[] = {
      {305, {}, {}, good},
      {209, {}, {"CHECKACTIVEPROFILE"}, good},
      {322, {}, {"CHECKACTIVEPROFILE 3"}, good},
      {322, {{"CHECKACTIVEPROFILE 3", " GOOD\r\n"}}, {"CHECKACTIVEPROFILE 3"}, good},
      {322, {{"CHECKACTIVEPROFILE 3", "G"}}, {"CHECKACTIVEPROFILE 3"}, bad},
      {322, {{"CHECKACTIVEPROFILE 3", "OD\r\n"}}, {"CHECKACTIVEPROFILE 3"}, bad},
      {322, {{"CHECKACTIVEPROFILE 3", "BAD\r\n"}}, {"CHECKACTIVEPROFILE 3"}, bad},
      {322, {{"CHECKACTIVEPROFILE 3", ""}}, {"CHECKACTIVEPROFILE 3", "CHECKACTIVEPROFILE 3"}, bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Clearing the dialogs keeps only this case's box in shown().
    host_.dialogs.Clear();
    host_.profile = 2;
    host_.firmware.FirmwareVersion = c.version;
    Device(emu::ConsoleConfig{.answers = c.answers});
    sessions_.CheckProfileBtnClick();
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(host_.dialogs.shown(), QStringList{c.box});
  }
}

class FactoryTest : public testing::SessionFixture {};

// After ACCESSENABLED and DEBUG 0, the session sends SETDEFAULTVALUES, SAVEPROFILES and FORMAT 0.
// It then waits factory_wait_ms and reads the device back. The timer starts when FORMAT 0 starts
// and stops when the next command starts, so its ticks cover the wait.
TEST_F(FactoryTest, DefaultsThenAWaitThatKeepsTheLoopRunningThenTheReadBack) {
  Device(emu::ConsoleConfig{.version = "1.83"});
  host_.profile = 2;
  // Timing() hands out a writable reference, so the wait can be set here.
  sessions_.Timing().factory_wait_ms = 300;
  int ticks = 0;
  bool busy_in_wait = true;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    ++ticks;
    // busy_in_wait stays true only if every tick found the guard busy.
    busy_in_wait = busy_in_wait && guard_.Busy();
  });
  // Only once "FORMAT 0" is answered.
  QObject::connect(&link_, &ConsoleLink::CommandStarted, [&](const QString& c) {
    if (c == "FORMAT 0") tick.start(10);
    else tick.stop();
  });
  sessions_.DefaultBtnClick();
  EXPECT_EQ(Commands(), Join({"ACCESSENABLED", "DEBUG 0", "SETDEFAULTVALUES", "SAVEPROFILES", "FORMAT 0"}, kShortRead));
  EXPECT_GE(ticks, 10);  // the 300 ms wait let the timer run
  EXPECT_TRUE(busy_in_wait);
  EXPECT_TRUE(host_.statuses.contains("Очистка системного журнала..."));
  EXPECT_TRUE(host_.statuses.contains("Запись завершена"));
  EXPECT_EQ(host_.progress_peak, 2600);  // the wait's bar ran full
  EXPECT_EQ(host_.profile, 0);
  EXPECT_TRUE(host_.config_stored);
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());
}

// A 60-second wait would stall the test unless exit cuts it short. Every CommandStarted must find
// exit refused. Once FORMAT 0 is answered and the link is idle, exit must be allowed, and
// StopForExit ends the wait.
TEST_F(FactoryTest, ExitIsRefusedUntilFormatIsAnsweredAndThenCutsTheWait) {
  Device(emu::ConsoleConfig{.version = "1.83"});
  sessions_.Timing().factory_wait_ms = 60000;
  bool refused_while_changing = true, refused_in_wait = false;
  QObject::connect(&link_, &ConsoleLink::CommandStarted,
                   [&](const QString&) { refused_while_changing = refused_while_changing && guard_.ExitRefused(); });
  QTimer wait;
  QObject::connect(&wait, &QTimer::timeout, [&] {
    // Skips the ticks that come before FORMAT 0 has been answered.
    if (Commands().empty() || Commands().back() != "FORMAT 0" || link_.Busy()) return;
    refused_in_wait = guard_.ExitRefused();
    guard_.StopForExit();
  });
  wait.start(10);
  sessions_.DefaultBtnClick();
  EXPECT_TRUE(refused_while_changing);
  EXPECT_FALSE(refused_in_wait);
  // No read-back, and the wait's bar never ran full.
  EXPECT_EQ(Commands(), (Strings{"ACCESSENABLED", "DEBUG 0", "SETDEFAULTVALUES", "SAVEPROFILES", "FORMAT 0"}));
  EXPECT_LT(host_.progress_peak, 2600);
  // Stopping for exit also closes the port.
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());
}

// For each step in turn, a silent answer sends that step twice and drops the later steps. It shows
// one warning and the failure status, keeps profile 2, and still reads the device back.
TEST_F(FactoryTest, UnansweredCommandStopsItAndTheReadBackStillRuns) {
  const Strings steps = {"SETDEFAULTVALUES", "SAVEPROFILES", "FORMAT 0"};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(steps[k]);
    host_.dialogs.Clear();
    host_.statuses.clear();
    host_.firmware = {};
    host_.profile = 2;
    Device(emu::ConsoleConfig{.version = "1.83", .answers = {{steps[k], ""}}});
    sessions_.DefaultBtnClick();
    Strings expected = {"ACCESSENABLED", "DEBUG 0"};
    // Every step up to k goes out once, then step k goes out again.
    for (std::size_t j = 0; j <= k; ++j) expected.push_back(steps[j]);
    expected.push_back(steps[k]);  // its second attempt
    EXPECT_EQ(Commands(), Join(expected, kShortRead));
    EXPECT_EQ(host_.dialogs.shown(), QStringList{"warning: Нет ответа на команду " + QString::fromStdString(steps[k])});
    EXPECT_TRUE(host_.statuses.contains("Запись закончилась неудачей"));
    EXPECT_FALSE(host_.statuses.contains("Запись завершена"));
    EXPECT_EQ(host_.profile, 2);
  }
}

// A silent ACCESSENABLED is tried twice, then the session returns false with nothing else sent and
// no read-back.
TEST_F(FactoryTest, NoAccessReplyOnlyTellsSo) {
  Device(emu::ConsoleConfig{.version = "1.83", .answers = {{"ACCESSENABLED", ""}}});
  EXPECT_FALSE(sessions_.SetFactoryDefaults());
  EXPECT_EQ(Commands(), (Strings{"ACCESSENABLED", "ACCESSENABLED"}));
  EXPECT_EQ(host_.dialogs.shown(), QStringList{"error: Нет ответа на команду ACCESSENABLED"});
  EXPECT_EQ(host_.statuses.back(), "Запись закончилась неудачей");
}

class EthernetTest : public testing::SessionFixture {};

// The controls' defaults at 322 send only ACCESSENABLED. At 307 without a module, the session asks
// ETH_PRESENT and stops there. With the module present in server mode, the twelve setup commands
// go between ETH_PRESENT and ETH_CONTROL FALSE.
TEST_F(EthernetTest, SetUpByModelModuleAndMode) {
  EthernetControls server;  // the form's defaults, dynamic address off, TCP server
  server.has_module = true;
  server.work_mode = 0;
  server.dynamic_ip = false;
  EthernetControls client = server;
  client.work_mode = 1;
  // Both destinations switch to ETHER and both roles are turned off. The address settings and
  // server port follow, then the server is turned on and the destinations are set to MODEM and
  // RS485.
  const Strings twelve = {"USB_DEST ETHER",   "RS232_DEST ETHER",       "CLIENT_ACTIVE 0",   "SERVER_ACTIVE 0",
                          "MASK 255.255.255.0", "GATEWAY 192.168.0.1", "DYNAMIC_IP 0",      "LOCAL_IP 192.168.0.102",
                          "SERVER_PORT 10001", "SERVER_ACTIVE 1",      "RS232_DEST MODEM", "USB_DEST RS485"};
  struct Case {
    const char* what;
    EthernetControls controls;
    bool present;
    std::uint16_t version;
    Strings commands;
  };
  const Case cases[] = {
      {"G", EthernetControls{}, true, 322, {"ACCESSENABLED"}},
      {"E without module, client", client, false, 307,
       {"ACCESSENABLED", "ETH_CONTROL TRUE", "ETH_PRESENT", "ETH_CONTROL FALSE"}},
      {"GE server", server, true, 322,
       Join(Join({"ACCESSENABLED", "ETH_CONTROL TRUE", "ETH_PRESENT"}, twelve), {"ETH_CONTROL FALSE"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The controls and version are set before Device() restarts the console for the case.
    host_.ethernet = c.controls;
    host_.firmware.FirmwareVersion = c.version;
    Device(emu::ConsoleConfig{.eth_present = c.present});
    sessions_.SaveToVANTORBtnClick();
    EXPECT_EQ(Commands(), c.commands);
  }
}

// Work mode 2 sends REMOTE_PORT, REMOTE_IP and CLIENT_ACTIVE 1 as commands 11 to 13 of 16. The
// counter only counts ticks outside an exchange, so 20 ticks of 5 ms show that the 30 ms pauses
// let the loop run.
TEST_F(EthernetTest, BrokerClientTakesTheBrokerPageAndPausesKeepTheLoopRunning) {
  host_.ethernet.has_module = true;
  host_.ethernet.work_mode = 2;
  host_.ethernet.broker_ip = "10.1.2.3";
  host_.ethernet.broker_port = 10003;
  sessions_.Timing().ethernet_pause_ms = 30;
  Device(emu::ConsoleConfig{.eth_present = false});
  host_.firmware.FirmwareVersion = 410;  // sets up without asking the module
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ticks += link_.Busy() ? 0 : 1; });
  tick.start(5);
  sessions_.SaveToVANTORBtnClick();
  const Strings sent = Commands();
  // The size is asserted before the slice reaches sent.begin() + 13.
  ASSERT_EQ(sent.size(), 16u);
  EXPECT_EQ(Strings(sent.begin() + 10, sent.begin() + 13),
            (Strings{"REMOTE_PORT 10003", "REMOTE_IP 10.1.2.3", "CLIENT_ACTIVE 1"}));
  EXPECT_GE(ticks, 20);  // ticks outside exchanges: the pauses
}

}  // namespace
}  // namespace tarv::balvik
