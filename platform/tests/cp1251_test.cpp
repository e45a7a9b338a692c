/*
 * Tests the conversions between Windows-1251 bytes and UTF-8. It covers a lossless round trip of
 * every byte, known texts in both directions, and question marks for what cannot be converted. It
 * also checks the list and message naming characters outside the code page.
 */
#include "platform/cp1251.h"

#include <gtest/gtest.h>

using tarv::platform::Cp1251ToUtf8;
using tarv::platform::Utf8ToCp1251;

TEST(Cp1251, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The string holds all 256 values, NUL included, so each byte must decode to something that
  // encodes back to the same byte.
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, KnownTexts) {
  struct Case {
    const char* utf8;
    std::string cp1251;
  };
  const Case cases[] = {
      {"Выход", "\xC2\xFB\xF5\xEE\xE4"},
      {"Ёё№", "\xA8\xB8\xB9"},
      {"сreate", "\xF1reate"},
      {"ok 12", "ok 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
  }
}

TEST(Cp1251, UnmappableAndMalformedBecomeQuestionMarks) {
  // An unmappable character gives one '?', while malformed input gives one per rejected byte, as
  // the overlong and surrogate cases show.
  EXPECT_EQ(Utf8ToCp1251("a\u4E2Db"), "a?b");
  EXPECT_EQ(Utf8ToCp1251("a\xFF" "b"), "a?b");
  EXPECT_EQ(Utf8ToCp1251("a\xD0"), "a?");
  EXPECT_EQ(Utf8ToCp1251("ab\xF0" "cd"), "ab?cd");   // a cut-off sequence loses nothing after it
  EXPECT_EQ(Utf8ToCp1251("\xC0\x80x"), "??x");       // overlong NUL
  EXPECT_EQ(Utf8ToCp1251("\xED\xA0\x80"), "???");   // surrogate
}

TEST(Cp1251, UnfitCharactersAreNamedOnceInOrder) {
  struct Case {
    const char* utf8;
    const char* unfit;
  };
  const Case cases[] = {
      {"Счётчик №1 — «ввод»", ""},  // all in the code page
      {"Zähler.VPL", "ä"},
      {"a\u4E2Db\u00E4c\u4E2D", "\u4E2D\u00E4"},
      {"ok \U0001F600", "\U0001F600"},   // beyond the basic plane
      {"x\xFFy", "\uFFFD"},              // a malformed byte
      {"", ""},
  };
  // Each unfit character is named once, in order of first appearance: the repeated U+4E2D appears
  // once, and a malformed byte is named as U+FFFD.
  for (const auto& c : cases) EXPECT_EQ(tarv::platform::Cp1251Unfit(c.utf8), c.unfit) << c.utf8;
}

TEST(Cp1251, RefusalNamesTheTextItsCharactersAndTheirCodes) {
  // Codes are written as U+ with at least four hex digits, separated by spaces.
  EXPECT_EQ(tarv::platform::Cp1251Refusal("Zähler.VPL"),
            "Текст \"Zähler.VPL\" не принят: символы \"ä\" (U+00E4) нельзя записать в кодировке Windows-1251");
  EXPECT_EQ(tarv::platform::Cp1251Refusal("a\u4E2D\U0001F600"),
            "Текст \"a\u4E2D\U0001F600\" не принят: символы \"\u4E2D\U0001F600\" (U+4E2D U+1F600) нельзя записать в "
            "кодировке Windows-1251");
  // Text that fits the code page entirely gives an empty message.
  EXPECT_EQ(tarv::platform::Cp1251Refusal("Вокзал"), "");
}
