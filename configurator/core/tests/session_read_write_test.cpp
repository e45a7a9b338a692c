/*
 * Checks full reads and writes against an emulated console. For reads, it covers
 * ReadConfigFromDevice's commands for each version, its progress and statuses, and how a silent
 * parameter stops it. For writes, it covers the fixed steps of WriteConfigToDevice, changed-only
 * versus full writes, announced port rate and parity changes, values with line ends, and access
 * failures. It also checks the expert write's questions and the guard during a session. Expected
 * lists are built from index ranges through ParamNames, so they follow the parameter table;
 * termios reads the emulated port's speed.
 */
#include <termios.h>

#include <QTimer>

#include "configurator/core/tests/session_fixture.h"
#include "configurator/formats/param_table.h"
#include "platform/qt/testing/qt_print.h"

namespace tarv::balvik {
namespace {

using Strings = std::vector<std::string>;

// The parameter indices of the ranges [first, last], in order.
std::vector<int> Indices(std::initializer_list<std::pair<int, int>> ranges) {
  // Ranges keep their order and are not merged. A range with first above last adds nothing, and
  // overlapping ranges repeat indices.
  std::vector<int> out;
  for (const auto& [first, last] : ranges)
    for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// Each index becomes its keyword, the command a read sends for it.
Strings Keywords(std::initializer_list<std::pair<int, int>> ranges) {
  Strings out;
  for (int i : Indices(ranges)) out.push_back(ParamNames(i));
  return out;
}

Strings Join(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The five commands every full read starts with, before any parameter.
const Strings kReadStart = {"ACCESSENABLED", "DEBUG 0", "RS232_CON TRUE", "MODEM_CON TRUE", "HANDLEMODE TRUE"};

class ReadTest : public testing::SessionFixture {};

// At 2.09 the read follows the index set ReadFilter passes at 209, and 3.22 reads 38..107 without
// gaps. At 4.10, CURRENTSIMCARD 1 goes before indices 8..13 and CURRENTSIMCARD 2 replaces index
// 14, so each slot's values are read with that slot current.
TEST_F(ReadTest, FullReadsFollowTheVersionTheDeviceReports) {
  struct Case {
    const char* version;
    Strings commands;
  };
  const Case cases[] = {
      {"2.09", Join({kReadStart,
                     Keywords({{0, 12}, {20, 21}, {23, 35}, {38, 61}, {63, 73}, {75, 85}, {87, 97}, {101, 101}}),
                     {"HANDLEMODE FALSE"}})},
      {"3.22", Join({kReadStart, Keywords({{0, 12}, {20, 21}, {23, 35}, {38, 107}}), {"HANDLEMODE FALSE"}})},
      // Slot 1 before its values once VER told of two slots, slot 2 in place of index 14.
      {"4.10", Join({kReadStart, Keywords({{0, 7}}), {"CURRENTSIMCARD 1"}, Keywords({{8, 13}}), {"CURRENTSIMCARD 2"},
                     Keywords({{15, 21}, {23, 35}, {38, 107}}), {"HANDLEMODE FALSE"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    host_.firmware = {};
    // The 4.xx device starts with slot 2 current, as an earlier session may have left it.
    Device(emu::ConsoleConfig{.version = c.version, .sim_slot = 2});
    // Passing true reads every parameter; the read returns true on success.
    ASSERT_TRUE(sessions_.ReadConfigFromDevice(true));
    EXPECT_EQ(Commands(), c.commands);
    EXPECT_EQ(host_.statuses.front(), "Чтение данных");
    EXPECT_EQ(host_.statuses.back(), "Чтение завершено");
    // The bar is hidden again once the read ends, and its maximum is 108 for all three versions.
    EXPECT_FALSE(host_.progress_shown);
    EXPECT_EQ(host_.progress_max, 108);
    EXPECT_EQ(host_.config[0].EditValue, "100234");
    EXPECT_EQ(host_.config[0].DeviceValue, "100234");
    EXPECT_TRUE(host_.dialogs.shown().isEmpty());
  }
  // Slot 1 values at 8..12, slot 2 at 15..19.
  EXPECT_EQ(host_.config[9].EditValue, "slot1");
  EXPECT_EQ(host_.config[16].EditValue, "slot2");
  // The host keeps the last case's version, 4.10 read as 410.
  EXPECT_EQ(host_.firmware.FirmwareVersion, 410);
}

// With raw_values set, the read fills DeviceValue only and keeps the user's EditValue. A 1.83 read
// without all parameters has a bar maximum of 7.
TEST_F(ReadTest, RawValuesKeepTheEditValues) {
  Device(emu::ConsoleConfig{.version = "1.83"});
  host_.raw_values = true;
  host_.config[0].EditValue = "mine";
  ASSERT_TRUE(sessions_.ReadConfigFromDevice(false));
  // A device of version 1: HARDNUM and VER, then nothing.
  EXPECT_EQ(CommandsFrom(kReadStart.size()), (Strings{"HARDNUM", "VER", "HANDLEMODE FALSE"}));
  EXPECT_EQ(host_.config[0].EditValue, "mine");
  EXPECT_EQ(host_.config[0].DeviceValue, "100234");
  EXPECT_EQ(host_.progress_max, 7);
}

// Each silent keyword goes out twice, then HANDLEMODE FALSE, and the read returns false. A silent
// HARDNUM is reported as a device that does not answer, and SW1 is named by its caption. A silent
// COMMENTS sets the status but shows no box.
TEST_F(ReadTest, FailedParameterStopsTheReadAndEndsTheHandlingMode) {
  struct Case {
    const char* silent;
    bool all;
    QString status;
    QStringList boxes;
  };
  const Case cases[] = {
      {"HARDNUM", false, "TARV-5 не отвечает", {"error: Не могу подключиться к TARV-5"}},
      {"SW1", false, "Невозможно прочитать параметр Состояние переключателя 1",
       {"error: Невозможно прочитать параметр Состояние переключателя 1"}},
      {"RS232_BAUD", true, "Невозможно прочитать параметр RS232_BAUD", {"error: Невозможно прочитать параметр RS232_BAUD"}},
      {"COMMENTS", true, "Невозможно прочитать параметр COMMENTS", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silent);
    host_.dialogs.Clear();
    Device(emu::ConsoleConfig{.version = "3.22", .answers = {{c.silent, ""}}});
    EXPECT_FALSE(sessions_.ReadConfigFromDevice(c.all));
    const Strings sent = Commands();
    // Asserted, because sent.size() - 3 would wrap below zero.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 3], c.silent);
    EXPECT_EQ(sent[sent.size() - 2], c.silent);  // its second attempt
    EXPECT_EQ(sent.back(), "HANDLEMODE FALSE");
    EXPECT_EQ(host_.statuses.back(), c.status);
    EXPECT_EQ(host_.dialogs.shown(), c.boxes);
    EXPECT_FALSE(host_.progress_shown);
  }
}

// Reads the device first so that the host's config holds its values, and counts the commands so
// far so that WriteCommands returns only the write's commands.
class WriteTest : public testing::SessionFixture {
 protected:
  // The values a device of the version has, as after a read.
  void ReadDevice(const char* version) {
    Device(emu::ConsoleConfig{.version = version});
    ASSERT_TRUE(sessions_.ReadConfigFromDevice(true));
    read_commands_ = Commands().size();
  }
  Strings WriteCommands() const { return CommandsFrom(read_commands_); }
  std::size_t read_commands_ = 0;
};

// After the fixed steps (access, DEBUG 0, HARDNUM with the read serial number, HANDLEMODE TRUE and
// access again), only the changed index 21 goes out. SAVEPROFILE uses the profile plus one, and
// the written value becomes DeviceValue.
TEST_F(WriteTest, ChangedOnlyWriteSendsTheFixedStepsAndTheChange) {
  ReadDevice("3.22");
  host_.profile = 1;
  host_.config[21].EditValue = "7000";
  sessions_.WriteConfigToDevice(false);
  EXPECT_EQ(WriteCommands(), (Strings{"ACCESSENABLED", "DEBUG 0", "HARDNUM 100234", "HANDLEMODE TRUE", "ACCESSENABLED",
                                      "BROKER_PORT 7000", "SAVEPROFILE 2", "HANDLEMODE FALSE"}));
  EXPECT_EQ(host_.config[21].DeviceValue, "7000");
  EXPECT_TRUE(host_.config_stored);
  EXPECT_TRUE(host_.profile_panel);
  EXPECT_EQ(host_.statuses.back(), "Запись завершена");
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());
  EXPECT_EQ(host_.journal_clears, 0);
  // Nothing follows HANDLEMODE FALSE.
  EXPECT_EQ(console_->Commands().size(), read_commands_ + 8);
}

// A full write adds SETDEFAULTVALUES before HARDNUM and sends "NAME value" for each writable index
// in order. It then sends SAVEPROFILES, REBOOTS 0, RECONNECTS 0, HANDLEMODE FALSE and SAVEPROFILES
// again, and clears the journal once.
TEST_F(WriteTest, AllWriteIntoAllProfiles) {
  ReadDevice("3.22");
  host_.all_profiles = true;
  sessions_.WriteConfigToDevice(true);
  Strings expected = {"ACCESSENABLED", "DEBUG 0", "SETDEFAULTVALUES", "HARDNUM 100234", "HANDLEMODE TRUE",
                      "ACCESSENABLED"};
  for (int i : Indices({{0, 0}, {2, 3}, {6, 6}, {8, 12}, {20, 21}, {23, 34}, {38, 100}, {102, 107}}))
    expected.push_back(std::string(ParamNames(i)) + " " + host_.config[i].EditValue);
  for (const char* c : {"SAVEPROFILES", "REBOOTS 0", "RECONNECTS 0", "HANDLEMODE FALSE", "SAVEPROFILES"})
    expected.push_back(c);
  EXPECT_EQ(WriteCommands(), expected);
  EXPECT_EQ(host_.journal_clears, 1);
  // The date and time of the PC go out.
  EXPECT_EQ(host_.date_time.size(), 17);
  EXPECT_EQ(host_.config[2].EditValue, host_.date_time.left(8).toStdString());
  EXPECT_EQ(host_.config[3].DeviceValue, host_.date_time.mid(9).toStdString());
  EXPECT_EQ(DeviceHolds("DATE"), host_.config[2].EditValue);
  // The device's 9600 goes out again while the port runs at 38400: announced, and the port follows.
  EXPECT_EQ(host_.dialogs.shown(),
            QStringList{"error: Сейчас произойдет смена скорости работы порта, через который Вы настраиваете TARV"});
  EXPECT_EQ(host_.serial.baud_index, 2);
}

// Index 29's new rate and index 50's new parity each show a box, in that order. The host's indices
// move to 3 and 1, and the pty's output speed becomes 19200.
TEST_F(WriteTest, RateAndParityChangesAreAnnouncedAndThePortFollows) {
  ReadDevice("3.22");
  host_.config[29].EditValue = "19200";  // the port runs at 38400 ...
  host_.config[50].EditValue = "EVEN";   // ... without parity
  sessions_.WriteConfigToDevice(false);
  EXPECT_EQ(host_.dialogs.shown(),
            (QStringList{"error: Сейчас произойдет смена скорости работы порта, через который Вы настраиваете TARV",
                         "error: Сейчас произойдет изменение четности работы порта, через который Вы настраиваете TARV"}));
  EXPECT_EQ(host_.serial.baud_index, 3);
  EXPECT_EQ(host_.serial.parity_index, 1);
  // cfgetospeed reads the output speed from the pty's termios settings.
  const termios port = console_->PortSettings();
  EXPECT_EQ(cfgetospeed(&port), B19200);
  // (A pty keeps no parity bits: only the list shows that the port follows.)
  // Later commands still reach the device.
  EXPECT_EQ(Commands().back(), "HANDLEMODE FALSE");
  // DeviceHolds asks over the re-set port, which proves the link still works after the change.
  EXPECT_EQ(DeviceHolds("RS232_BAUD"), "19200");
  EXPECT_EQ(DeviceHolds("RS232_PARITY"), "EVEN");
}

// A value holding CR LF is not sent and counts as one write error; its DeviceValue stays
// different. An empty serial number skips the HARDNUM step, while other changes still go out.
TEST_F(WriteTest, ValueWithALineEndIsNotSentAndCounts) {
  ReadDevice("3.22");
  host_.config[100].EditValue = "place\r\nHARDNUM 1";
  host_.config[0].EditValue = "";  // no serial number: its step is skipped
  host_.config[21].EditValue = "7000";
  sessions_.WriteConfigToDevice(false);
  for (const std::string& command : WriteCommands()) {
    // No command may carry a line feed or start with HARDNUM.
    EXPECT_EQ(command.find('\n'), std::string::npos) << command;
    EXPECT_FALSE(command.starts_with("HARDNUM")) << command;
  }
  EXPECT_EQ(host_.dialogs.shown(), QStringList{"error: Не удалось записать некоторые параметры. Ошибок записи: 1"});
  EXPECT_NE(host_.config[100].DeviceValue, host_.config[100].EditValue);
  EXPECT_EQ(host_.config[21].DeviceValue, "7000");
}

// Any access failure ends the write before a parameter is sent, yet the config is still stored.
// The status and the box depend on the outcome.
TEST_F(WriteTest, AccessStopsTheWrite) {
  struct Case {
    std::map<std::string, std::string> answers;
    QString status;
    QString box;
  };
  const Case cases[] = {
      {{{"ACCESSENABLED", ""}}, "Запись закончилась неудачей", "error: Нет ответа на команду ACCESSENABLED"},
      {{{"ACCESSENABLED", "FALSE"}, {"PASSWORD 40917263", ""}},
       "Запись закончилась неудачей",
       "error: Нет ответа на команду PASSWORD"},
      {{{"ACCESSENABLED", "FALSE"}, {"PASSWORD 40917263", "Access Denied"}},
       "Неправильный пароль на запись",
       "error: Неправильный пароль на запись"},
  };
  for (const Case& c : cases) {
    host_.dialogs.Clear();
    Device(emu::ConsoleConfig{.answers = c.answers});
    sessions_.WriteConfigToDevice(true);
    for (const std::string& command : Commands()) EXPECT_TRUE(command == "ACCESSENABLED" || command.starts_with("PASSWORD"));
    EXPECT_EQ(host_.statuses.back(), c.status);
    EXPECT_EQ(host_.dialogs.shown(), QStringList{c.box});
    EXPECT_TRUE(host_.config_stored);
  }
}

// The expert write opens the closed port before asking. Cancel sends nothing, and so does No to
// both questions. Both clicks count a journal confirmation reset. No followed by Yes runs a full
// write, which clears the journal once.
TEST_F(WriteTest, ExpertWriteAsksWhatToWrite) {
  Device(emu::ConsoleConfig{.version = "1.83"});
  link_.ClosePort();
  // Cancel: the port was opened, nothing sent.
  host_.dialogs.AnswerCancel();
  sessions_.ExpertWriteDataBtnClick();
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_TRUE(Commands().empty());
  // No, then No: nothing.
  host_.dialogs.Answer({false, false});
  sessions_.ExpertWriteDataBtnClick();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(host_.dialogs.shown(), (QStringList{"question: Записать только измененные данные в контроллер?",
                                                "question: Записать только измененные данные в контроллер?",
                                                "question: Прописать все данные в контроллер?"}));
  EXPECT_EQ(host_.journal_confirmation_resets, 2);
  // No, then Yes: all.
  host_.dialogs.Answer({false, true});
  sessions_.ExpertWriteDataBtnClick();
  EXPECT_EQ(Commands().back(), "HANDLEMODE FALSE");
  EXPECT_EQ(host_.journal_clears, 1);
}

// The guard is idle before and after the read. Every 5 ms tick during it found the guard busy, and
// more than 10 ticks show the loop kept running.
TEST_F(WriteTest, OneSessionAtATimeAndTheLoopKeepsRunning) {
  Device(emu::ConsoleConfig{.version = "1.83"});
  QStringList seen;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { seen << (guard_.Busy() ? "busy" : "idle"); });
  tick.start(5);
  EXPECT_FALSE(guard_.Busy());
  sessions_.ReadConfigFromDevice(true);
  tick.stop();
  EXPECT_FALSE(guard_.Busy());
  EXPECT_GT(seen.size(), 10);
  EXPECT_FALSE(seen.contains("idle"));
}

}  // namespace
}  // namespace tarv::balvik
