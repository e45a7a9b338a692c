// Register texts, "+CSQ:" replies and flash page blocks.
#include <gtest/gtest.h>

#include <string>

#include "configurator/formats/csq_reply.h"
#include "configurator/formats/flash_page.h"
#include "configurator/formats/registers.h"

namespace tarv::balvik {
namespace {

// When all three names are present, each register takes its four hex digits as its value, and its
// caption prints them again with a 0x prefix.
TEST(Registers, FourHexDigitsAfterEachName) {
  const RegisterValues v = ParseRegisters("CONTROL=0005\r\nSTATE=8001\r\nERROR=0000\r\n");
  ASSERT_TRUE(v.control && v.state && v.error);
  EXPECT_EQ(v.control->value, 0x0005u);
  EXPECT_EQ(v.state->value, 0x8001u);
  EXPECT_EQ(v.error->value, 0u);
  EXPECT_EQ(v.control->caption, "CONTROL=0x0005");
  EXPECT_EQ(v.state->caption, "STATE=0x8001");
  EXPECT_EQ(v.error->caption, "ERROR=0x0000");
}

// An absent name stays empty. A field with a non-hex digit still gets a caption, but its value is
// 0. A value shorter than four digits, such as AB, is still read. A repeated name keeps its first
// value.
TEST(Registers, MissingNamesNonHexAndShortTexts) {
  const RegisterValues v = ParseRegisters("STATE=12G4 CONTROL=AB");
  EXPECT_FALSE(v.error);
  EXPECT_EQ(v.state->value, 0u);
  EXPECT_EQ(v.state->caption, "STATE=0x12G4");
  EXPECT_EQ(v.control->value, 0xABu);
  EXPECT_EQ(ParseRegisters("STATE=0001 STATE=0002").state->value, 1u);  // the first occurrence
}

// The second argument of 5 takes five characters after STATE=. So "8001 " keeps its trailing space
// in the caption, while the value ignores it. The bit name tables are indexed by bit number.
TEST(Registers, PasteTakesFiveStateCharactersTrimmed) {
  const RegisterValues v = ParseRegisters("STATE=8001 more", 5);
  EXPECT_EQ(v.state->value, 0x8001u);
  EXPECT_EQ(v.state->caption, "STATE=0x8001 ");
  EXPECT_STREQ(RegisterBitNames(Register::Error)[11], "ve_MCTIMEOUT   ");
  EXPECT_STREQ(RegisterBitNames(Register::State)[15], "vs_ACCESS_EN");
}

// A reply with no "+CSQ:" line, or with an empty first number, gives nullopt. A non-numeric first
// number gives 0. Echo lines and extra spaces before the level are skipped.
TEST(CsqReply, Levels) {
  struct Case {
    const char* reply;
    std::optional<int> level;
  } cases[] = {
      {"+CSQ: 17,99", 17}, {"+CSQ: 99,99", 99}, {"OK", std::nullopt}, {"+CSQ:,99", std::nullopt},
      {"+CSQ:", std::nullopt}, {"+CSQ: x,99", 0}, {"AT+CSQ\r\r\n+CSQ: 21,0\r\n\r\nOK", 21}, {"+CSQ:  5", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCsqLevel(c.reply), c.level) << c.reply;
}

// Only 0..4095 is accepted, with surrounding spaces allowed. Empty text, a sign, a fraction or
// trailing letters are all rejected.
TEST(FlashPage, PageNumbers) {
  EXPECT_EQ(ParsePageNumber("0"), 0);
  EXPECT_EQ(ParsePageNumber(" 4095 "), 4095);
  for (const char* bad : {"", "4096", "-1", "12a", "1.5", "abc"}) EXPECT_FALSE(ParsePageNumber(bad)) << bad;
}

// A block is exactly 128 hex digits (64 bytes), with an optional line end. 126 or 130 digits, or
// non-hex characters, reject it. PageBlockHex prints each byte as an uppercase pair.
TEST(FlashPage, BlocksOf128HexDigits) {
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += "A5";
  const auto block = ParsePageBlock(hex + "\r\n");
  ASSERT_TRUE(block);
  EXPECT_EQ((*block)[63], 0xA5);
  EXPECT_FALSE(ParsePageBlock(hex.substr(2)));
  EXPECT_FALSE(ParsePageBlock(hex + "00"));
  EXPECT_FALSE(ParsePageBlock(hex.substr(2) + "ZZ"));
  EXPECT_EQ(PageBlockHex(std::string("\x00\x0f\xff", 3)), "000FFF");
}

// Slashes and control characters each become an underscore, then "_<page>.bin" is appended.
TEST(FlashPage, ProposedNameLosesSlashesAndControlCharacters) {
  EXPECT_EQ(PageFileName("100234", 7), "100234_7.bin");
  EXPECT_EQ(PageFileName("../a/b\r\n", 0), ".._a_b___0.bin");
}

}  // namespace
}  // namespace tarv::balvik
