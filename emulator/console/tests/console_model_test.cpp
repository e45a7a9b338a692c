/*
 * Checks ConsoleModel's answers to plain keywords: reading and writing values, keywords that
 * contain a space, values kept per SIM slot, access by password, commands typed with CR LF and
 * values seeded through ConsoleConfig. Each test builds a fresh model and compares whole answers,
 * CR LF included.
 */
#include "emulator/console/console_model.h"

#include <gtest/gtest.h>

using tarv::emu::ConsoleConfig;
using tarv::emu::ConsoleModel;

TEST(ConsoleModel, ReadsAndWritesKeywords) {
  ConsoleModel console(ConsoleConfig{"4.10", ""});
  // The version given to the configuration appears in the VER answer.
  EXPECT_EQ(console.Answer("VER"), "TARV-5 GSM V4.10\r\n");
  EXPECT_EQ(console.Answer("BROKER_PORT 6100"), "6100\r\n");
  EXPECT_EQ(console.Answer("BROKER_PORT"), "6100\r\n");
  // Keywords with a space: "PARAM_ACTIVE 1" is read alone and written with one more space.
  EXPECT_EQ(console.Answer("PARAM_ACTIVE 1 TRUE"), "TRUE\r\n");
  EXPECT_EQ(console.Answer("PARAM_ACTIVE 1"), "TRUE\r\n");
  EXPECT_EQ(console.Answer("PARAM_ACTIVE 2"), "FALSE\r\n");
  EXPECT_EQ(console.Answer("NOSUCH"), "ERROR\r\n");
  // Writing a read-only keyword is refused with its own answer, not ERROR.
  EXPECT_EQ(console.Answer("VER 9.99"), "READ ONLY\r\n");
}

TEST(ConsoleModel, SimKeywordsPerSlot) {
  ConsoleModel console(ConsoleConfig{});
  EXPECT_EQ(console.Answer("GPRS_APN apn.one"), "apn.one\r\n");
  EXPECT_EQ(console.Answer("CURRENTSIMCARD 2"), "2\r\n");
  // Slot 2 has its own value, not slot 1's, until it is written.
  EXPECT_EQ(console.Answer("GPRS_APN"), "slot2\r\n");
  EXPECT_EQ(console.Answer("GPRS_APN apn.two"), "apn.two\r\n");
  EXPECT_EQ(console.Answer("CURRENTSIMCARD 1"), "1\r\n");
  EXPECT_EQ(console.Answer("GPRS_APN"), "apn.one\r\n");
  // Slot 3 is refused.
  EXPECT_EQ(console.Answer("CURRENTSIMCARD 3"), "ERROR\r\n");
}

TEST(ConsoleModel, AccessByPassword) {
  ConsoleModel console(ConsoleConfig{"3.07", "secret"});
  EXPECT_EQ(console.Answer("ACCESSENABLED"), "FALSE\r\n");
  EXPECT_EQ(console.Answer("HARDNUM 5"), "ACCESS DENIED\r\n");
  const std::string refused = console.Answer("PASSWORD wrong");
  // A refused reply must differ at the character the configurator checks.
  EXPECT_NE(refused.at(7), 'G');
  // The configurator takes a password reply whose 8th character is "G".
  EXPECT_EQ(console.Answer("PASSWORD secret").at(7), 'G');
  EXPECT_EQ(console.Answer("ACCESSENABLED"), "TRUE\r\n");
  EXPECT_EQ(console.Answer("HARDNUM 5"), "5\r\n");
}

TEST(ConsoleModel, TypedCommandEndsWithCrLf) {
  ConsoleModel console(ConsoleConfig{"2.06", ""});
  EXPECT_EQ(console.Answer("VER\r\n"), "TARV-5 GSM V2.06\r\n");
}

TEST(ConsoleModel, SeededValuesPortNameAndSilentKeywords) {
  ConsoleConfig config{"2.09", ""};
  config.set_values = {{"INTERNAL_PORT", "10001"}, {"PARAM_TYPE 2", "D_OUT"}, {"PINCODE", "0123"},
                       {"ACTIVEPROFILE", "abc"}};
  config.vconsole = "RS485";
  config.silent_on = {"ACTIVEPROFILE"};
  ConsoleModel console(config);
  EXPECT_EQ(console.Answer("INTERNAL_PORT"), "10001\r\n");
  EXPECT_EQ(console.Answer("PARAM_TYPE 2"), "D_OUT\r\n");
  EXPECT_EQ(console.Answer("PARAM_TYPE 1"), "D_INP\r\n");
  EXPECT_EQ(console.Answer("PINCODE"), "0123\r\n");
  EXPECT_EQ(console.Answer("VCONSOLE"), "RS485\r\n");
  EXPECT_EQ(console.Answer("RS485_DEST MODEM"), "MODEM\r\n");
  // A keyword listed in silent_on answers nothing at all, for reads and writes alike, even though
  // it has a seeded value.
  EXPECT_EQ(console.Answer("ACTIVEPROFILE"), "");
  EXPECT_EQ(console.Answer("ACTIVEPROFILE 2"), "");
  EXPECT_EQ(console.Answer("HARDNUM"), "100234\r\n");

  config.vconsole.clear();
  // An empty vconsole reads back as a bare CR LF.
  EXPECT_EQ(ConsoleModel(config).Answer("VCONSOLE"), "\r\n");
}
