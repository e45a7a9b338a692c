/*
 * Checks RunAccess and AccessFailureReport. RunAccess asks the emulated console ACCESSENABLED and,
 * by a rule that differs for each AccessKind, may send PASSWORD with the typed text before
 * returning an AccessOutcome. AccessFailureReport maps a kind and an outcome to a box, a status
 * and a title, or to nothing. Each case starts a fresh console with one canned reply and compares
 * the commands heard other than ACCESSENABLED.
 */
#include "configurator/core/session_access.h"

#include "configurator/core/tests/session_fixture.h"
#include "platform/qt/testing/qt_print.h"

namespace tarv::balvik {
namespace {

using Strings = std::vector<std::string>;

// Reuses SessionFixture's console, port and link.
class AccessTest : public testing::SessionFixture {};

// The device's reply to ACCESSENABLED ("" = none) against each kind's rule; the typed password " pw ".
struct AccessCase {
  const char* reply;
  AccessKind kind;
  const char* password_sent;  // nullptr: none
  // The outcome RunAccess must return for this case.
  AccessOutcome outcome;
};

// Read and Ethernet send the typed " pw " untrimmed, hence the double space, while the other kinds
// send "pw". After a silent ACCESSENABLED, Write, FactoryDefaults and JournalClear stop with
// NoAccessReply. Read and ProfileLoad go on as Open, and JournalRead even sends the password.
TEST_F(AccessTest, EachKindSendsThePasswordByItsOwnRule) {
  using enum AccessKind;
  using enum AccessOutcome;
  const AccessCase cases[] = {
      {"FALSE\r\n", Write, "PASSWORD pw", Open},
      {"FALSE\r\n", Read, "PASSWORD  pw ", Open},
      {"FALSE\r\n", ProfileLoad, "PASSWORD pw", Open},
      {"FALSE\r\n", ProfileSave, "PASSWORD pw", Open},
      {"FALSE\r\n", Ethernet, "PASSWORD  pw ", Open},
      {"FALSE\r\n", JournalClear, "PASSWORD pw", Open},
      {"TRUE\r\n", Write, nullptr, Open},
      {"TRUE\r\n", JournalClear, nullptr, Open},
      // Lower case: not "TRUE" for the write, "FALSE" once upper-cased for the read, but not for the
      // profile save (case-sensitive) or the profile load (first character "F").
      {"false\r\n", Write, "PASSWORD pw", Open},
      {"false\r\n", Read, "PASSWORD  pw ", Open},
      {"false\r\n", ProfileSave, nullptr, Open},
      {"false\r\n", ProfileLoad, nullptr, Open},
      {"closed\r\n", JournalClear, nullptr, Open},
      {" FALSE\r\n", ProfileLoad, nullptr, Open},
      // No reply.
      {"", Write, nullptr, NoAccessReply},
      {"", FactoryDefaults, nullptr, NoAccessReply},
      {"", JournalClear, nullptr, NoAccessReply},
      {"", Read, nullptr, Open},
      {"", ProfileLoad, nullptr, Open},
      {"", JournalRead, "PASSWORD pw", Open},
  };
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " kind " + std::to_string(int(c.kind)));
    // A new console for each case keeps earlier commands out. Only ACCESSENABLED's answer varies.
    Device(emu::ConsoleConfig{.version = "3.22", .password = "pw", .answers = {{"ACCESSENABLED", c.reply}}});
    EXPECT_EQ(RunAccess(link_, c.kind, " pw "), c.outcome);
    Strings sent;
    // ACCESSENABLED is dropped so that only the password step is compared.
    for (const std::string& command : Commands())
      if (command != "ACCESSENABLED") sent.push_back(command);
    EXPECT_EQ(sent, c.password_sent ? Strings{c.password_sent} : Strings{});
  }
}

// "Access Granted" and a lower-case version with leading spaces open access. "Access Denied" and
// the seven-letter "AccessG" are refused, and silence gives NoPasswordReply.
TEST_F(AccessTest, PasswordReplyIsTestedByItsEighthCharacter) {
  using enum AccessOutcome;
  const std::pair<const char*, AccessOutcome> cases[] = {
      {"Access Granted\r\n", Open}, {"  access granted", Open}, {"Access Denied\r\n", Refused},
      {"AccessG\r\n", Refused},     {"", NoPasswordReply},
  };
  for (const auto& [reply, outcome] : cases) {
    SCOPED_TRACE(reply);
    Device(emu::ConsoleConfig{.answers = {{"ACCESSENABLED", "FALSE"}, {"PASSWORD 40917263", reply}}});
    EXPECT_EQ(RunAccess(link_, AccessKind::Write, "40917263"), outcome);
    // The factory defaults go on without a password reply; the read never tests it.
    EXPECT_EQ(RunAccess(link_, AccessKind::FactoryDefaults, "40917263"), outcome == NoPasswordReply ? Open : outcome);
    EXPECT_EQ(RunAccess(link_, AccessKind::Read, "40917263"), Open);
  }
}

// The report is tested before it is dereferenced. JournalClear and FactoryDefaults with these
// failures, and Write with Open, give no report at all.
TEST(AccessReport, WritesReportEveryStopTheJournalClearNone) {
  const auto write_silent = AccessFailureReport(AccessKind::Write, AccessOutcome::NoAccessReply);
  ASSERT_TRUE(write_silent);
  EXPECT_EQ(write_silent->box, "Нет ответа на команду ACCESSENABLED");
  EXPECT_EQ(write_silent->status, "Запись закончилась неудачей");
  EXPECT_EQ(write_silent->title, "Внимание");
  EXPECT_EQ(AccessFailureReport(AccessKind::Write, AccessOutcome::NoPasswordReply)->box, "Нет ответа на команду PASSWORD");
  const auto refused = AccessFailureReport(AccessKind::JournalRead, AccessOutcome::Refused);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, "Неправильный пароль на запись");
  EXPECT_EQ(refused->title, "Ошибка");
  EXPECT_FALSE(AccessFailureReport(AccessKind::JournalClear, AccessOutcome::NoAccessReply));
  EXPECT_FALSE(AccessFailureReport(AccessKind::FactoryDefaults, AccessOutcome::NoPasswordReply));
  EXPECT_FALSE(AccessFailureReport(AccessKind::Write, AccessOutcome::Open));
}

}  // namespace
}  // namespace tarv::balvik
