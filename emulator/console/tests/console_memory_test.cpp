// The console's flash page commands, event journal, display texts and modem.
#include <gtest/gtest.h>

#include <string>

#include "emulator/console/console_model.h"

namespace tarv::emu {
namespace {

// Builds a default configuration that differs only in its journal options.
ConsoleConfig WithJournal(JournalOptions journal) {
  ConsoleConfig c;
  c.journal = std::move(journal);
  return c;
}

TEST(ConsoleFlash, PageCommandsMoveTheCursorAndHexModeIsOffAtStart) {
  ConsoleModel m(ConsoleConfig{});
  EXPECT_EQ(m.Answer("PAGENUM 4095"), "4095\r\n");
  EXPECT_EQ(m.Answer("PAGEADDR 0"), "0\r\n");
  EXPECT_EQ(m.Answer("PAGECOUNT 2"), "2\r\n");
  // Two erased bytes at page 4095, address 0, come back unconverted; the read leaves the address
  // at 2.
  EXPECT_EQ(m.Answer("PAGEREAD"), std::string("\xFF\xFF", 2));  // raw bytes while hex mode is off
  // Refused because hex mode is off; the address stays at 2.
  EXPECT_EQ(m.Answer("PAGEWRITE 0102"), "ERROR\r\n");
  EXPECT_EQ(m.Answer("PAGEHEXMODE TRUE"), "TRUE\r\n");
  // The bytes land at addresses 2 and 3, and the check at the end finds them there.
  EXPECT_EQ(m.Answer("PAGEWRITE 0A0B"), "NUM:2\r\n");
  EXPECT_EQ(m.Answer("PAGEADDR 2"), "2\r\n");
  EXPECT_EQ(m.Answer("PAGEREAD"), "0A0B\r\n");
  EXPECT_EQ(m.Answer("PAGEREAD"), "FFFF\r\n");
  EXPECT_EQ(m.Answer("PAGENUM 4096"), "ERROR\r\n");
  EXPECT_EQ(m.flash().Page(4095)[2], 0x0A);
}

TEST(ConsoleJournal, FullRingStartsAtItsPositionAndFormatClearsIt) {
  ConsoleModel m(WithJournal({.count = 4350, .ring = 100, .codes = {3}}));
  EXPECT_EQ(m.Answer("INTEGRAL 6"), std::to_string(100 * 65536 + 4350) + "\r\n");
  m.Answer("PAGEHEXMODE TRUE");
  m.Answer("PAGECOUNT 6");
  m.Answer("PAGENUM 1");
  // Slot 100 starts at byte 600: page 1 (600/522), address 78.
  m.Answer("PAGEADDR 78");  // slot 100, the oldest record
  // Time 0x5CA00000 low byte first, then 100 % 16 = 4 and event code 3.
  EXPECT_EQ(m.Answer("PAGEREAD"), "0000A05C0403\r\n");
  EXPECT_EQ(m.Answer("FORMAT 0"), "OK\r\n");
  EXPECT_EQ(m.Answer("INTEGRAL 6"), "0\r\n");
  m.Answer("PAGEADDR 78");
  // FORMAT erased the record, so all six bytes read as 0xFF.
  EXPECT_EQ(m.Answer("PAGEREAD"), "FFFFFFFFFFFF\r\n");
}

TEST(ConsoleJournal, EmptyAndBrokenSlots) {
  ConsoleModel m(WithJournal({.count = 10, .empty = {1}, .broken = 2}));
  m.Answer("PAGEHEXMODE TRUE");
  m.Answer("PAGECOUNT 6");
  // Six-byte reads from address 0 walk through slots 0, 1, 2 and 3 in turn.
  EXPECT_EQ(m.Answer("PAGEREAD").substr(0, 8), "0000A05C");
  EXPECT_EQ(m.Answer("PAGEREAD").substr(0, 8), "FFFFFFFF");
  // The broken read of slot 2 still advances the address to slot 3.
  EXPECT_EQ(m.Answer("PAGEREAD"), "READ FAIL\r\n");
  // Slot 3's time is first_time + 180 = 0x5CA000B4, low byte first.
  EXPECT_EQ(m.Answer("PAGEREAD").substr(0, 8), "B400A05C");  // three minutes after the first
}

TEST(ConsoleTexts, InetConfigEndsWithTheSerialNumber) {
  ConsoleModel m(ConsoleConfig{});
  EXPECT_EQ(m.Answer("REGISTERS"), "CONTROL=0005\r\nSTATE=8001\r\nERROR=0000\r\n");
  const std::string inet = m.Answer("INETCNFG");
  EXPECT_TRUE(inet.ends_with("\r\nHARDNUM=100234\r\n")) << inet;
}

TEST(ConsoleModem, LevelsInTurnAndTheModemsOwnAnswerOnlyAfterPassThrough) {
  ConsoleConfig c;
  c.csq_levels = {17, -1, 99};
  ConsoleModel m(c);
  EXPECT_EQ(m.Answer("modem AT+CSQ"), "+CSQ: 17,99\r\n");
  // Before the console's port is switched through, the modem's own command gets the console's
  // ERROR and uses up no level.
  EXPECT_EQ(m.Answer("AT+CSQ\r\n"), "ERROR\r\n");
  EXPECT_EQ(m.Answer("RS485_DEST MODEM"), "MODEM\r\n");  // not the console's port
  EXPECT_EQ(m.Answer("AT+CSQ\r\n"), "ERROR\r\n");
  EXPECT_EQ(m.Answer("RS232_DEST MODEM"), "MODEM\r\n");
  // The second scripted level, -1, answers without +CSQ in the modem's framing.
  EXPECT_EQ(m.Answer("AT+CSQ\r\n"), "\r\nNO SIGNAL\r\n\r\nOK\r\n");
  EXPECT_EQ(m.Answer("AT+CSQ\r\n"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace tarv::emu
