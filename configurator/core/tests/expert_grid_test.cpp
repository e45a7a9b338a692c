// The expert grid's cells and the broker summary.
#include <gtest/gtest.h>

#include "configurator/core/expert_grid.h"
#include "configurator/formats/param_table.h"

namespace tarv::balvik {
namespace {

// The fixture sets both values of every row to "e" plus its index, so a test can tell which row a
// text came from and whether an edit changed it.
class ExpertGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kParamCount; ++i) config_[i] = {"e" + std::to_string(i), "e" + std::to_string(i)};
  }
  Config config_{};
};

// The view is built as {version, commands, device}. Row 0, column 0 gives the caption, or the
// keyword when commands is set. A row below its minimum version gives "" in both columns. The
// device flag switches column 1 from EditValue to DeviceValue.
TEST_F(ExpertGrid, TextsByVersionAndButtons) {
  struct Case {
    int v, row, column;
    bool commands, device;
    const char* text;
  } cases[] = {
      {209, 0, 0, false, false, "Серийный номер"},
      {209, 0, 0, true, false, "HARDNUM"},
      {209, 62, 0, false, false, ""},  // minimum 305
      {209, 62, 1, false, false, ""},
      {305, 62, 1, false, false, "e62"},
      {209, 22, 0, false, false, ""},  // 1.83 only
      {100, 22, 0, true, false, ""},   // minimum 183 above 100
      {183, 22, 0, true, false, "TEL_NUM"},
      {209, 20, 1, false, true, "d20"},
      {209, 20, 1, false, false, "e20"},
  };
  // Only row 20 gets a device value that differs from its edit value, which makes the device
  // flag's effect visible.
  config_[20].DeviceValue = "d20";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v << " row " << c.row << " column " << c.column);
    // The cast is needed because a braced initializer refuses a narrowing conversion from int.
    EXPECT_EQ(GridCellText(config_, {static_cast<std::uint16_t>(c.v), c.commands, c.device}, c.row, c.column), c.text);
  }
}

// Column 1 turns ButtonFace when some version rule makes the row unwritable, and White otherwise.
// For example, row 45 is grey at 205 and white from 206, while row 99 turns white at 305.
TEST_F(ExpertGrid, ColoursGreyWhenAnyFirmwareTestHolds) {
  struct Case {
    int v, row;
    CellColour colour;
  } cases[] = {
      {100, 1, CellColour::ButtonFace},  // VER, read-only
      {400, 35, CellColour::ButtonFace},
      {200, 22, CellColour::White},       // 1.83 row below 2.06
      {206, 22, CellColour::ButtonFace},
      {205, 45, CellColour::ButtonFace},  // new in 2.00, below 2.06
      {206, 45, CellColour::White},
      {304, 99, CellColour::ButtonFace},
      {305, 99, CellColour::White},
      {306, 102, CellColour::ButtonFace},
      {307, 102, CellColour::White},
      {400, 0, CellColour::White},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v << " row " << c.row);
    EXPECT_EQ(GridCellColour(config_, {static_cast<std::uint16_t>(c.v)}, c.row, 1), c.colour);
    // The caption column stays Default at every version and row.
    EXPECT_EQ(GridCellColour(config_, {static_cast<std::uint16_t>(c.v)}, c.row, 0), CellColour::Default);
  }
}

// The colour follows whether EditValue differs from DeviceValue, not whether an edit happened:
// editing back to the device value returns White.
TEST_F(ExpertGrid, EditTurnsTheRowYellowAndBackWhite) {
  config_[20] = {"10.0.0.2", "10.0.0.2"};
  const GridView view{209};
  // Asserted, because the colour checks mean nothing if the edit was refused.
  ASSERT_TRUE(GridSetEditText(config_, view, 20, 1, "10.0.0.1"));
  EXPECT_EQ(config_[20].EditValue, "10.0.0.1");
  EXPECT_EQ(GridCellColour(config_, view, 20, 1), CellColour::Yellow);
  ASSERT_TRUE(GridSetEditText(config_, view, 20, 1, "10.0.0.2"));
  EXPECT_EQ(GridCellColour(config_, view, 20, 1), CellColour::White);
}

TEST_F(ExpertGrid, CellsThatTakeNoEdit) {
  const GridView view{209};
  // A refused edit must return false and leave EditValue as the fixture set it.
  for (int row : {1, 4, 5, 7, 35, 22, 36, 37, 62, 74, 86}) {
    SCOPED_TRACE(row);
    EXPECT_FALSE(GridCellEditable(view, row, 1));
    EXPECT_FALSE(GridSetEditText(config_, view, row, 1, ""));
    EXPECT_EQ(config_[row].EditValue, "e" + std::to_string(row));
  }
  // Captions never take an edit. With the device flag set, the value column shows device values
  // and takes none either. Row 15 opens at 400.
  EXPECT_FALSE(GridCellEditable(view, 20, 0));
  EXPECT_TRUE(GridCellEditable(view, 20, 1));
  EXPECT_FALSE(GridCellEditable({209, false, true}, 20, 1));  // device values shown
  EXPECT_TRUE(GridCellEditable({400}, 15, 1));
}

// SummaryCellText reads rows 6, 20 and 21. When row 6 is "0", row 3 says the identifier is absent.
// Otherwise the view picks the text: a first field of true gives round the clock, and false with 8
// and 20 gives that hour range.
TEST_F(ExpertGrid, BrokerSummary) {
  config_[6].EditValue = "0";
  config_[20].EditValue = "10.0.0.1";
  config_[21].EditValue = "10003";
  EXPECT_EQ(SummaryCellText(config_, {}, 0, 0), "Идентификатор TARV5");
  EXPECT_EQ(SummaryCellText(config_, {}, 1, 0), "IP адрес \"Qor Брокер\"");
  EXPECT_EQ(SummaryCellText(config_, {}, 1, 1), "10.0.0.1");
  EXPECT_EQ(SummaryCellText(config_, {}, 2, 1), "10003");
  EXPECT_EQ(SummaryCellText(config_, {true}, 3, 1), "отсутствует (ID TARV5=0)");
  config_[6].EditValue = "5";
  EXPECT_EQ(SummaryCellText(config_, {true}, 3, 1), "круглосуточно");
  EXPECT_EQ(SummaryCellText(config_, {false, 8, 20}, 3, 1), "от 8 до 20");
}

}  // namespace
}  // namespace tarv::balvik
