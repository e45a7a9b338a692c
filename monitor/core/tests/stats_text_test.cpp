/*
 * Checks ParseStatsText, which reads a device's statistics text into a DeviceRow. Each test writes
 * the text in UTF-8 and converts it to Windows-1251 through Cp. The text is then parsed with
 * default StatsTextWords into a copy of a given row, so any field the text lacks keeps the row's
 * earlier value. The cases cover the session-time bracket, working hours, clock, version, address
 * and balance signature. They also cover the trailing signal level and contacts, conversion
 * failures that skip one group while the rest is still read, and the cutting of over-long fields
 * to DeviceRow's limits.
 */
#include "monitor/core/stats_text.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace tarv::quelm {
namespace {

// The parser takes Windows-1251 bytes, so the input texts and the expected Cyrillic hour words
// pass through this before use.
std::string Cp(const std::string& utf8) { return platform::Utf8ToCp1251(utf8); }

// row is taken by value, so a test can pass a prepared row and see which fields the parse leaves
// alone. ParseStatsText's result is dropped here; tests that need it call the parser directly.
DeviceRow Parse(const std::string& utf8, DeviceRow row = {}) {
  ParseStatsText(row, Cp(utf8), StatsTextWords{});
  return row;
}

TEST(ParseStatsText, TheEmulatorsTextFillsEveryField) {
  // The second bracket gives Reconnects, and the number before the Cyrillic letter is the balance.
  // "start" and "stop" give 8-20, and "clk:" gives the clock with its comma turned into a blank.
  // "V" is followed by the version and the braces hold the address; the last two words are level
  // and contacts.
  const DeviceRow r =
      Parse("SIM800 [0d 1h 2m 3s] [5] 123.45р start 8h stop 20h clk:26/12/15,19:40:00 V2.051 {10.0.0.1:502} 17 0101");
  EXPECT_TRUE(r.HasStats);
  EXPECT_EQ(r.ModemType, "SIM800");
  EXPECT_EQ(r.SessionTime, "01:02:03");  // four numbers: days folded into hours
  EXPECT_EQ(r.Reconnects, 5);
  EXPECT_EQ(r.Balance, "123.45");
  EXPECT_EQ(r.WorkHours, "8-20");
  EXPECT_EQ(r.Version, "2.051");
  EXPECT_TRUE(r.HasAddress);
  EXPECT_EQ(r.StatsAddress, "10.0.0.1:502");
  EXPECT_EQ(r.SignalLevel, 17);
  EXPECT_EQ(r.Contacts, "0101");
  EXPECT_EQ(r.DeviceClock, "26/12/15 19:40:00");
}

TEST(ParseStatsText, WithoutABracketPairTheRowStaysAsItWas) {
  DeviceRow before;
  before.ModemType = "old";
  before.HasStats = false;
  // Each text lacks an opening bracket followed later by a closing one, the empty text included.
  // In each case the row comes back unchanged, and even StatsText is left empty.
  for (const char* s : {"no brackets at all", "only [ open", "only ] close [", ""}) {
    const DeviceRow r = Parse(s, before);
    EXPECT_FALSE(r.HasStats) << s;
    EXPECT_EQ(r.ModemType, "old") << s;
    EXPECT_TRUE(r.StatsText.empty()) << s;
  }
}

TEST(ParseStatsText, SessionTimeFromTheFirstBracketPair) {
  const struct {
    const char* text;
    const char* time;
  } cases[] = {
      {"M [1 2 3 4 ] [0] x 5 0000", "26:03:04"},
      {"M [5 6 7 ] [0] x 5 0000", "05:06:07"},
      {"M [12:34:56] [0] x 5 0000", "12:34:00"},   // the run at the very end is not stored
      {"M [123:4:5 ] [0] x 5 0000", "123:04:05"},  // hours in full
      {"M [1 2 3 4 5 ] [0] x 5 0000", "01:02:03"}, // five numbers: no fold
      {"M [] [0] x 5 0000", "00:00:00"},
      {"M [70000 1 1 ] [0] x 5 0000", "4464:01:01"},  // 16-bit runs: 70000 mod 65536
  };
  // Worked: [1 2 3 4 ] gives 1*24+2 = 26 hours, then 03 and 04. With three numbers, the numbers
  // are hours, minutes and seconds as they stand.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).SessionTime, c.time) << c.text;
}

TEST(ParseStatsText, LevelAndContactsEndTheText) {
  DeviceRow r = Parse("M [1 ] [3] 17 0101xyz");
  EXPECT_EQ(r.SignalLevel, 17);
  EXPECT_EQ(r.Contacts, "0101");
  EXPECT_EQ(Parse("M [1 ] [3] 99 1111").SignalLevel, 99);
  // 300 % 256 is 44, so the level is kept in eight bits. In the first text, the letters after the
  // four contact digits are dropped.
  EXPECT_EQ(Parse("M [1 ] [3] 300 1111").SignalLevel, 300 % 256);
}

// The second bracket, [abc], fails to convert, so ok turns false and Reconnects keeps 7. Level and
// contacts also keep their old values. Balance, hours and version are still read, and the version
// keeps four characters after "V", so 1.2345 becomes 1.234.
TEST(ParseStatsText, AConversionFailureSkipsTheGroupAndTheRestGoesOn) {
  DeviceRow before;
  before.Reconnects = 7;
  before.SignalLevel = 9;
  before.Contacts = "1111";
  DeviceRow row = before;
  const bool ok = ParseStatsText(row, Cp("M [1 ] [abc] 5р start 8h stop 20h V1.2345 17 0101"), StatsTextWords{});
  EXPECT_FALSE(ok);
  EXPECT_EQ(row.Reconnects, 7);
  EXPECT_EQ(row.SignalLevel, 9);
  EXPECT_EQ(row.Contacts, "1111");
  EXPECT_EQ(row.Balance, "5");
  EXPECT_EQ(row.WorkHours, "8-20");
  EXPECT_EQ(row.Version, "1.234");

  row = before;
  // Here Reconnects converts. The level word fails, but the contacts after it are still taken.
  EXPECT_FALSE(ParseStatsText(row, Cp("M [1 ] [2] x 0101"), StatsTextWords{}));  // "x" is no level
  EXPECT_EQ(row.Reconnects, 2);
  EXPECT_EQ(row.Contacts, "0101");
  EXPECT_EQ(row.SignalLevel, 9);
}

TEST(ParseStatsText, WorkingHours) {
  const struct {
    const char* text;
    const char* hours;
  } cases[] = {
      {"M [1 ] [0] start 8h stop 20h 5 0000", "8-20"},
      {"M [1 ] [0] start 10h stop 20h 5 0000", "10-20"},
      {"M [1 ] [0] start 8h stop 25h 5 0000", "всегда"},
      {"M [1 ] [0] start 30h stop 20h 5 0000", "никогда"},
      {"M [1 ] [0] start", "всегда"},  // beyond the end: no digits
  };
  // A stop of 25 gives the "always" word, and a start of 30 above the stop of 20 gives the "never"
  // word. The expectations pass through Cp because WorkHours holds Windows-1251 bytes.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text).WorkHours, Cp(c.hours)) << c.text;
}

TEST(ParseStatsText, ClockVersionAndAddress) {
  // Eleven characters before the second ":" and five after it, the 9th turned into a blank.
  const DeviceRow r = Parse("M [1 ] [0] clk:26/12/15,19:40:00 V2.05 {addr} 5 0000");
  EXPECT_EQ(r.DeviceClock, "26/12/15 19:40:00");
  // Only three characters precede the second colon here, so the clock starts at the text's first
  // character. It still takes seventeen characters.
  EXPECT_EQ(Parse("a:b:c [1 ] [0] 5 0000").DeviceClock, "a:b:c [1 ] [0] 5 ");  // starts at the text's start
  // Four characters follow "V" even when the fourth is a blank. "V205" without a point, and a text
  // with no "V" at all, both give "unk".
  EXPECT_EQ(r.Version, "2.05 ");
  EXPECT_EQ(Parse("M [1 ] [0] V205 5 0000").Version, "unk");
  EXPECT_EQ(Parse("M [1 ] [0] 5 0000").Version, "unk");
  // A "{" before "start" and none after it: no address.
  const DeviceRow before_start = Parse("M [1 ] [0] {a} start 8h stop 20h 5 0000");
  EXPECT_FALSE(before_start.HasAddress);
}

TEST(ParseStatsText, BalanceBeforeTheSignature) {
  EXPECT_EQ(Parse("M [1 ] [0] bal 123.45р 5 0000").Balance, "123.45");
  DeviceRow row;
  StatsTextWords empty_signature;
  // With an empty signature the balance is not read, even though a number with the currency letter
  // is there, so the old value stays.
  empty_signature.balance_signature.clear();
  row.Balance = "old";
  ParseStatsText(row, Cp("M [1 ] [0] 123.45р 5 0000"), empty_signature);
  EXPECT_EQ(row.Balance, "old");
}

TEST(ParseStatsText, LongTextsAreCutToTheirFields) {
  const std::string address(100, 'a');
  // A 100-character address and 300 trailing letters exceed the limits. ModemType, StatsAddress
  // and StatsText are each cut to exactly their maximum rather than rejected.
  const DeviceRow r = Parse("MODEMTYPE_LONG [1 ] [0] {" + address + "} 5 0000" + std::string(300, 'z'));
  EXPECT_EQ(r.ModemType.size(), DeviceRow::kModemTypeMax);
  EXPECT_EQ(r.StatsAddress.size(), DeviceRow::kStatsAddressMax);
  EXPECT_EQ(r.StatsText.size(), DeviceRow::kStatsTextMax);
}

}  // namespace
}  // namespace tarv::quelm
