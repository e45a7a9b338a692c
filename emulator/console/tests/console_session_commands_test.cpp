/*
 * Tests ConsoleModel::Answer by playing transcripts of command and expected answer through it.
 * Each case starts from a fresh model built from a ConsoleConfig, so settings, profiles and
 * counters never carry over between tests. The cases cover mode flags and counters, saving and
 * activating profiles, factory values, the refusal of changes under the second ConsoleConfig
 * field, the Ethernet set-up mode, and config fields that change the start slot, the line end and
 * scripted answers. The last case also checks the Unescaped helper.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/console/console_model.h"

namespace tarv::emu {
namespace {

using Transcript = std::vector<std::pair<std::string, std::string>>;

void Play(ConsoleModel& console, const Transcript& transcript) {
  // Streaming the command into the failure message names the step of the transcript that went
  // wrong.
  for (const auto& [command, answer] : transcript) EXPECT_EQ(console.Answer(command), answer) << command;
}

TEST(SessionCommands, ModesAndCounters) {
  ConsoleModel console(ConsoleConfig{});
  // A flag takes only TRUE or FALSE, so "maybe" is an ERROR. The counters start at 3 reboots and
  // 12 reconnects. REBOOTS accepts a new value, while RECONNECTS can only be reset to 0: 5 is an
  // ERROR.
  Play(console, {{"HANDLEMODE", "FALSE\r\n"},     {"HANDLEMODE TRUE", "TRUE\r\n"}, {"HANDLEMODE", "TRUE\r\n"},
                 {"HANDLEMODE maybe", "ERROR\r\n"}, {"DEBUG 0", "0\r\n"},          {"DEBUG", "0\r\n"},
                 {"REBOOTS", "3\r\n"},            {"REBOOTS 0", "0\r\n"},          {"REBOOTS", "0\r\n"},
                 {"RECONNECTS", "12\r\n"},        {"RECONNECTS 5", "ERROR\r\n"},   {"RECONNECTS 0", "0\r\n"}});
  // Checks that the commands changed the session state itself, not only the text they answered
  // with.
  EXPECT_TRUE(console.session().handle_mode());
  EXPECT_EQ(console.session().reconnects(), 0);
}

TEST(SessionCommands, ProfilesKeepAndActivateSettings) {
  ConsoleModel console(ConsoleConfig{});
  // 7001 goes to profile 2 alone, then 7002 to all profiles through SAVEPROFILES, then 7003 to
  // profile 3 alone. Activating profile 1 therefore reads 7002 (only SAVEPROFILES reached it), and
  // profile 3 reads 7003. Profile numbers 0 and 5 are ERRORs, while CHECKACTIVEPROFILE reports
  // GOOD for 4 and BAD for 9.
  Play(console, {{"BROKER_PORT 7001", "7001\r\n"},
                 {"SAVEPROFILE 2", "2\r\n"},
                 {"BROKER_PORT 7002", "7002\r\n"},
                 {"SAVEPROFILES", "OK\r\n"},
                 {"BROKER_PORT 7003", "7003\r\n"},
                 {"SAVEPROFILE 3", "3\r\n"},
                 {"ACTIVEPROFILE 1", "1\r\n"},
                 {"BROKER_PORT", "7002\r\n"},
                 {"ACTIVEPROFILE 3", "3\r\n"},
                 {"BROKER_PORT", "7003\r\n"},
                 {"ACTIVEPROFILE", "3\r\n"},
                 {"ACTIVEPROFILE 5", "ERROR\r\n"},
                 {"SAVEPROFILE 0", "ERROR\r\n"},
                 {"CHECKACTIVEPROFILE", "GOOD\r\n"},
                 {"CHECKACTIVEPROFILE 4", "GOOD\r\n"},
                 {"CHECKACTIVEPROFILE 9", "BAD\r\n"}});
}

TEST(SessionCommands, FactoryValuesKeepTheSerialNumber) {
  ConsoleModel console(ConsoleConfig{});
  // SETDEFAULTVALUES brings BROKER_PORT back to 6000 but keeps the HARDNUM that was set to 777
  // before it.
  Play(console, {{"HARDNUM", "100234\r\n"},
                 {"HARDNUM 777", "777\r\n"},
                 {"BROKER_PORT 7001", "7001\r\n"},
                 {"SETDEFAULTVALUES", "OK\r\n"},
                 {"BROKER_PORT", "6000\r\n"},
                 {"HARDNUM", "777\r\n"}});
}

TEST(SessionCommands, ChangesNeedAccess) {
  ConsoleModel console(ConsoleConfig{"3.22", "secret"});
  // With the second ConsoleConfig field given, every command here that stores, activates, resets
  // or writes a counter is refused.
  for (const char* command : {"SAVEPROFILE 1", "SAVEPROFILES", "ACTIVEPROFILE 2", "SETDEFAULTVALUES", "REBOOTS 0"})
    EXPECT_EQ(console.Answer(command), "ACCESS DENIED\r\n") << command;
  // Commands that only set a session flag or read a counter still answer normally under the same
  // config.
  Play(console, {{"HANDLEMODE TRUE", "TRUE\r\n"}, {"REBOOTS", "3\r\n"}});
}

TEST(SessionCommands, EthernetModuleTakesSettingsOnlyInSetUpMode) {
  ConsoleModel with(ConsoleConfig{});
  // MASK is an ERROR until ETH_CONTROL TRUE, takes values in that mode, and is refused again after
  // ETH_CONTROL FALSE. The value set in the mode is still readable afterwards.
  Play(with, {{"ETH_PRESENT", "TRUE\r\n"},
              {"MASK 255.255.0.0", "ERROR\r\n"},
              {"ETH_CONTROL TRUE", "TRUE\r\n"},
              {"MASK 255.255.0.0", "255.255.0.0\r\n"},
              {"SERVER_PORT 10001", "10001\r\n"},
              {"ETH_CONTROL FALSE", "FALSE\r\n"},
              {"LOCAL_IP 10.0.0.1", "ERROR\r\n"},
              {"MASK", "255.255.0.0\r\n"}});
  ConsoleModel without(ConsoleConfig{.eth_present = false});
  // Without the module, ETH_CONTROL still answers TRUE, but settings stay refused.
  Play(without, {{"ETH_PRESENT", "FALSE\r\n"}, {"ETH_CONTROL TRUE", "TRUE\r\n"}, {"MASK 255.0.0.0", "ERROR\r\n"}});
}

TEST(SessionCommands, StartSlotLineEndAndScriptedAnswers) {
  // With line_end false, answers come without "\r\n". Slot 2 shows up in CURRENTSIMCARD, in the
  // APN and in profile 2. Scripted answers are returned exactly as given, even when empty.
  ConsoleModel console(ConsoleConfig{
      .sim_slot = 2, .line_end = false, .answers = {{"BALANCE", "Balance:\r\n12.50 rub\r\n"}, {"FORMAT 0", ""}}});
  Play(console, {{"CURRENTSIMCARD", "2"},
                 {"GPRS_APN", "slot2"},
                 {"ACTIVEPROFILE 2", "2"},
                 {"BALANCE", "Balance:\r\n12.50 rub\r\n"},
                 {"FORMAT 0", ""}});
  EXPECT_EQ(Unescaped(R"(a\r\nb\\c\x41\q)"), "a\r\nb\\cAq");
}

}  // namespace
}  // namespace tarv::emu
