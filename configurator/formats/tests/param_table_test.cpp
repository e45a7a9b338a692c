/*
 * Checks the parameter table. For sampled indices, the keyword, Russian caption and lowest
 * firmware version must agree. Slot-two SIM keywords must repeat slot one's. Each contact's twelve
 * keywords must carry the contact number. Every minimum version must be one of six known values.
 */
#include "configurator/formats/param_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv::balvik {
namespace {

TEST(ParamTable, KeywordsCaptionsVersions) {
  struct Case {
    int i;
    const char* keyword;
    const char* caption;
    int min_version;
  };
  const Case cases[] = {
      {0, "HARDNUM", "Серийный номер", 183},
      {14, "CURRENTSIMCARD", "Текущий слот СИМКАРТЫ", 400},
      {15, "PINCODE", "PIN-код слот 2", 400},
      {48, "SILENCETIME", "Пороговое время тишины по портам RS23 и RS485, мин", 200},
      {62, "PARAM_LINK 1", "Связный параметр (СК1)", 305},
      {101, "ACTIVEPROFILE", "ТЕКУЩИЙ АКТИВНЫЙ ПРОФИЛЬ", 200},
      {107, "USB_DEST", "Порт назначения пакетов с USB порта", 322},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_STREQ(ParamNames(c.i), c.keyword);
    EXPECT_STREQ(ParamCaptions(c.i), c.caption);
    EXPECT_EQ(ParamMinVersion(c.i), c.min_version);
  }
}

TEST(ParamTable, SlotTwoRepeatsSlotOneKeywords) {
  // Indices 15..19 must reuse the keywords at 8..12, seven places earlier.
  for (int i = 8; i <= 12; ++i) EXPECT_STREQ(ParamNames(i + 7), ParamNames(i));
}

TEST(ParamTable, ContactKeywordsCarryTheirNumber) {
  const char* fields[] = {"ACTIVE", "TYPE", "MODE", "MESSAGE", "SENDSMS", "TELNUM",
                          "VAL", "STATE", "PERIOD", "MAX", "MIN", "LINK"};
  // Contact n's block starts at 51 + 12*(n-1). For example, contact 2's LINK field (f = 11) sits
  // at 51 + 12 + 11 = 74, and contact 1's sits at 62.
  for (int contact = 1; contact <= 4; ++contact)
    for (int f = 0; f < 12; ++f)
      EXPECT_EQ(ParamNames(51 + 12 * (contact - 1) + f),
                "PARAM_" + std::string(fields[f]) + " " + std::to_string(contact));
}

TEST(ParamTable, EveryMinimumIsAKnownVersion) {
  // The scan runs up to kParamCount, so every table row is checked.
  for (int i = 0; i < kParamCount; ++i) {
    const int v = ParamMinVersion(i);
    EXPECT_TRUE(v == 183 || v == 200 || v == 305 || v == 307 || v == 322 || v == 400) << i;
  }
}

}  // namespace
}  // namespace tarv::balvik
