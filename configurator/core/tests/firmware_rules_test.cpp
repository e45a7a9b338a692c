/*
 * Checks the firmware rules. ApplyFirmwareVersion turns a version text, or else the generation
 * picked by hand, into the FirmwareState version and a FirmwareView of what the window shows.
 * ReadFilter and WriteFilter decide, for each parameter index and version, whether that parameter
 * is read or written. GridBlank, the baud and parity index lookups and the switch bit text are
 * also checked. Filter results are compared as whole sets of indices built with Range and Union,
 * so any index that passes or fails unexpectedly shows up in the failure output.
 */
#include "configurator/core/firmware_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "configurator/formats/param_table.h"

namespace tarv::balvik {
namespace {

// Inclusive at both ends: Range(8, 12) holds 8, 9, 10, 11 and 12. When from is greater than to,
// the set is empty.
std::set<int> Range(int from, int to) {
  std::set<int> out;
  for (int i = from; i <= to; ++i) out.insert(i);
  return out;
}

// Duplicates across the parts collapse, because std::set keeps one copy of each index.
std::set<int> Union(std::initializer_list<std::set<int>> parts) {
  std::set<int> out;
  for (const auto& p : parts) out.insert(p.begin(), p.end());
  return out;
}

// Runs the filter over every index from 0 to kParamCount - 1 at version v and collects the indices
// it accepts. Any callable taking an index and a version fits.
template <typename Filter>
std::set<int> Passed(Filter filter, std::uint16_t v) {
  std::set<int> out;
  for (int i = 0; i < kParamCount; ++i)
    if (filter(i, v)) out.insert(i);
  return out;
}

// Each case starts from kStartFirmwareVersion and a generation, then checks the version,
// generation and view that come from the text. "V3.07" gives 307, "V4.1" gives 410 and "V4.ab"
// gives 400. "V2.06" becomes 209 and "V3.00" is raised to 305. "V1.83" gives 100 with generation
// 0. The row count follows the generation: 0 gives 37, 1 gives 89, 2 gives 101, and 3 or 4 give
// 108.
TEST(ApplyFirmwareVersion, VersionTexts) {
  struct Case {
    const char* text;
    std::optional<int> generation_before;
    int version;
    int generation;
    int rows;
    bool usb;
    std::optional<bool> slot2;
  };
  const Case cases[] = {
      {"TARV-5 GSM V3.07", 1, 307, 2, 101, true, false},  // minor digits added once, not 314
      {"TARV-5 GSM V2.06", 1, 209, 1, 89, false, false},  // generation 2.XX fixes the version
      {"TARV-5 GSM V4.1", 1, 410, 3, 108, true, true},
      {"TARV-5 GSM V4.ab", 1, 400, 3, 108, true, true},
      {"TARV-5 GSM V5.12", 0, 512, 4, 108, true, true},
      {"TARV-5 GSM V3.00", 4, 305, 2, 101, true, false},  // the lower bound of 3.XX
      {"TARV-5 V1.83", 1, 100, 0, 37, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The text decides the generation whatever the one before was: the 3.07 case starts at
    // generation 1 and ends at 2.
    FirmwareState state{kStartFirmwareVersion, c.generation_before};
    const FirmwareView view = ApplyFirmwareVersion(c.text, state);
    EXPECT_EQ(state.FirmwareVersion, c.version);
    EXPECT_EQ(state.generation, c.generation);
    EXPECT_EQ(view.grid_rows, c.rows);
    EXPECT_EQ(view.usb_visible, c.usb);
    EXPECT_EQ(view.slot2_visible, c.slot2);
    // These three fields depend on the generation alone. Generation 0 (firmware 1.83) turns them
    // off and picks the old dry switch page. Any higher generation turns them on and picks the 2.x
    // page.
    EXPECT_EQ(view.generation_features, c.generation > 0);
    EXPECT_EQ(view.comments_visible, c.generation > 0);
    EXPECT_EQ(view.dry_switch_page, c.generation > 0 ? DrySwitchPage::New2x : DrySwitchPage::Old183);
  }
}

// Without a version in the text, the generation chosen by hand decides. From 200, generation 1
// moves the version to 209 and generation 2 moves it to 305, while generation 3 keeps 200.
// Generation 2 keeps 410, and generation 0 keeps 307. Slot 2 visibility stays unset.
TEST(ApplyFirmwareVersion, ManualChoiceWithoutVersionText) {
  struct Case {
    std::uint16_t version_before;
    int generation;
    int version;
    int rows;
    bool usb;
  };
  const Case cases[] = {
      {200, 3, 200, 108, false},  // 4.XX at program start: the version stays
      {200, 1, 209, 89, false},
      {200, 2, 305, 101, true},
      {410, 2, 410, 101, true},
      {307, 0, 307, 37, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    // An empty text and a text with no version in it must both take this manual path.
    for (const char* text : {"", "no version here"}) {
      FirmwareState state{c.version_before, c.generation};
      const FirmwareView view = ApplyFirmwareVersion(text, state);
      EXPECT_EQ(state.FirmwareVersion, c.version);
      EXPECT_EQ(state.generation, c.generation);
      EXPECT_EQ(view.grid_rows, c.rows);
      EXPECT_EQ(view.usb_visible, c.usb);
      EXPECT_EQ(view.slot2_visible, std::nullopt);
    }
  }
}

// With a default state and no text, the version keeps its start value and the optional view fields
// stay unset, so the pages are left as they were.
TEST(ApplyFirmwareVersion, NoGenerationLeavesPagesAlone) {
  FirmwareState state;
  const FirmwareView view = ApplyFirmwareVersion("", state);
  EXPECT_EQ(state.FirmwareVersion, kStartFirmwareVersion);
  EXPECT_FALSE(view.generation_features);
  EXPECT_EQ(view.grid_rows, std::nullopt);
  EXPECT_EQ(view.dry_switch_page, std::nullopt);
  EXPECT_EQ(view.comments_visible, std::nullopt);
}

// At 2.09 the read set has 1, 4, 5, 7 and 35, which the write set lacks. Index 101 is read only,
// while 99 and 100 are written but not read.
TEST(VersionRules, FiltersAt209) {
  EXPECT_EQ(Passed(WriteFilter, 209),
            Union({{0, 2, 3, 6}, Range(8, 12), {20, 21}, Range(23, 34), Range(38, 61), Range(63, 73),
                    Range(75, 85), Range(87, 97), {99, 100}}));
  EXPECT_EQ(Passed(ReadFilter, 209),
            Union({Range(0, 12), {20, 21}, Range(23, 35), Range(38, 61), Range(63, 73), Range(75, 85),
                    Range(87, 97), {101}}));
}

TEST(VersionRules, FiltersAtOtherVersions) {
  // Firmware 1.83 shows as 100, below every minimum: nothing is read.
  EXPECT_TRUE(Passed(ReadFilter, 100).empty());
  // Although nothing is read at 100, writing still passes 20..43, the rows of 1.83, along with the
  // common rows.
  EXPECT_EQ(Passed(WriteFilter, 100), Union({{0, 2, 3, 6}, Range(8, 12), Range(20, 34), Range(36, 43)}));
  EXPECT_EQ(Passed(ReadFilter, 183), Union({Range(0, 12), Range(20, 43)}));

  struct Case {
    int i;
    std::uint16_t v;
    bool read, write;
  };
  // Each case fixes the read and the write at one version, for indices where the two begin at
  // different versions.
  const Case cases[] = {
      {62, 305, true, false},   // PARAM_LINK 1: read from 3.05, written from 3.07
      {62, 307, true, true},
      {106, 307, false, true},  // CALLGATE: written from 3.07, read from 3.22
      {106, 322, true, true},
      {107, 322, true, true},
      {102, 307, true, true},
      {13, 307, false, false},  // SIM slots from 4.00
      {13, 400, true, true},
      {14, 400, false, false},  // CURRENTSIMCARD: the read and the write switch slots there
      {15, 400, true, true},
      {101, 400, true, false},  // ACTIVEPROFILE goes by "ACTIVEPROFILE n"
      {1, 500, true, false},    // read-only
      {22, 400, false, false},  // 1.83 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + " at " + std::to_string(c.v));
    EXPECT_EQ(ReadFilter(c.i, c.v), c.read);
    EXPECT_EQ(WriteFilter(c.i, c.v), c.write);
  }
}

// True where the row has no cell at that version. Row 22 shows only at 183, row 99 from 305 and
// row 107 from 322, and even row 0 is blank at 100.
TEST(VersionRules, GridBlank) {
  EXPECT_FALSE(GridBlank(22, 183));
  EXPECT_TRUE(GridBlank(22, 200));
  EXPECT_TRUE(GridBlank(0, 100));
  EXPECT_TRUE(GridBlank(99, 209));
  EXPECT_FALSE(GridBlank(99, 305));
  EXPECT_TRUE(GridBlank(107, 321));
  EXPECT_FALSE(GridBlank(107, 322));
}

// BaudIndexOf falls back to 2 for unknown or empty text, the same index "1200" gets. ParityIndexOf
// ignores case and falls back to 0, the index of "NONE".
TEST(Helpers, BaudParityAndSwitches) {
  EXPECT_EQ(BaudIndexOf("57600"), 5);
  EXPECT_EQ(BaudIndexOf("2400"), 0);
  EXPECT_EQ(BaudIndexOf("115200"), 6);
  EXPECT_EQ(BaudIndexOf("1200"), 2);
  EXPECT_EQ(BaudIndexOf("abc"), 2);
  EXPECT_EQ(BaudIndexOf(""), 2);
  EXPECT_EQ(ParityIndexOf("even"), 1);
  EXPECT_EQ(ParityIndexOf("ODD"), 2);
  EXPECT_EQ(ParityIndexOf("NONE"), 0);
  EXPECT_EQ(ParityIndexOf("mark"), 0);
  // The cases show two hex digits written low bit first: "05" gives 1010 and "0A" gives 0101. "15"
  // (above 0F), a single digit and a non-hex digit all give 0000, while a trailing space is
  // accepted.
  const std::pair<const char*, const char*> switches[] = {
      {"05", "1010"}, {"0A", "0101"}, {"0f", "1111"}, {"00", "0000"},
      {"15", "0000"}, {"0", "0000"},  {"0g", "0000"}, {"01 ", "1000"},
  };
  // The text is streamed into the failure message to name the case.
  for (const auto& [text, bits] : switches) EXPECT_EQ(SwitchStateBits(text), bits) << text;
}

}  // namespace
}  // namespace tarv::balvik
