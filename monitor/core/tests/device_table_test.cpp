/*
 * Checks the device table model. Rows are sized with Rebuild and filled in place, and the tests
 * read back cell and header texts, background colours judged against the critical signal level,
 * column sorts, the tab-separated export, and list-place lookups that survive sorting and removal.
 * The address column falls back to the directory entry the row points to. The hex dump and version
 * helpers are checked at the end.
 */
#include "monitor/core/device_table.h"
#include "monitor/core/reception.h"

#include <gtest/gtest.h>

#include <QBrush>

namespace tarv::quelm {
namespace {

class DeviceTableTest : public ::testing::Test {
 protected:
  // texts and directory are declared before table, so both exist when the table is built with
  // them.
  DeviceTableTest() : table(texts, directory) {}

  // Rows of (id, serial, level); a negative level: no statistics.
  void Fill(std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, int>> rows) {
    // Rebuild sizes the table first so that Row(i) is valid. Rows with a level also get fixed
    // statistics, with a modem type made from the id.
    table.Rebuild(rows.size());
    int i = 0;
    for (const auto& [id, serial, level] : rows) {
      DeviceRow& r = table.Row(i++);
      r.DeviceId = id;
      r.FactorySerial = serial;
      r.DirectoryIndex = directory.FirstIndexOf(id);
      if (level >= 0) {
        r.HasStats = true;
        r.SignalLevel = static_cast<std::uint8_t>(level);
        r.ModemType = "M" + std::to_string(id);
        r.Version = "2.05";
        r.SessionTime = "01:02:03";
        r.Reconnects = 4;
        r.Contacts = "0101";
        r.Balance = "12.5";
        r.WorkHours = "8-20";
        r.DeviceClock = "26/12/15 19:40:00";
        r.HasAddress = true;
        r.StatsAddress = "stats address";
      }
    }
  }
  std::vector<std::uint32_t> Ids() const {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < table.RowCount(); ++i) ids.push_back(table.Row(i).DeviceId);
    return ids;
  }
  // Reads the background role of column 0, where an invalid QVariant means the row has no colour.
  QVariant Colour(int row) const { return table.data(table.index(row, 0), Qt::BackgroundRole); }

  UiTexts texts;
  DeviceDirectory directory;
  DeviceTable table;
};

// A level of 40 lies outside the 0..31 range named in the header and is shown as a fixed text. A
// row without statistics shows empty statistic cells, and no address when the directory lacks its
// id. Id 0 shows as empty. Once a row has statistics with an address, that address replaces the
// directory's.
TEST_F(DeviceTableTest, CellsOfARowWithAndWithoutStatistics) {
  directory.Append({3000000000u, 0, "Directory address"});
  Fill({{3000000000u, 4000000000u, 40}, {7, 8, -1}, {0, 0, 5}});
  EXPECT_EQ(table.CellText(0, 0), "3000000000");
  EXPECT_EQ(table.CellText(0, 1), "4000000000");
  EXPECT_EQ(table.CellText(0, 2), "Directory address");
  EXPECT_EQ(table.CellText(0, 7), "неопред.");
  EXPECT_EQ(table.CellText(1, 2), "");
  EXPECT_EQ(table.CellText(1, 3), "");
  EXPECT_EQ(table.CellText(2, 0), "");  // not yet filled from the list
  table.Row(1).HasStats = true;
  table.Row(1).HasAddress = true;
  table.Row(1).StatsAddress = "from stats";
  EXPECT_EQ(table.CellText(1, 2), "from stats");
  EXPECT_EQ(table.HeaderText(0), "№ TARV-5");
  EXPECT_EQ(table.HeaderText(4), "vПО");
}

// With critical level 10, levels 5 and 99 are coloured, each differently, while 40 and a row
// without statistics are not. Lowering the level to 3 uncolours 9, and switching colouring off
// clears every row.
TEST_F(DeviceTableTest, ColoursFollowLevelCriticalLevelAndSwitch) {
  Fill({{1, 0, 5}, {2, 0, 99}, {3, 0, 40}, {4, 0, -1}, {5, 0, 9}});
  table.SetCriticalLevel(10);
  EXPECT_TRUE(Colour(0).isValid());
  EXPECT_NE(Colour(0), Colour(1));
  EXPECT_FALSE(Colour(2).isValid());
  EXPECT_FALSE(Colour(3).isValid());
  table.SetCriticalLevel(3);
  EXPECT_FALSE(Colour(4).isValid());
  table.SetColouring(false);
  for (int r = 0; r < 5; ++r) EXPECT_FALSE(Colour(r).isValid());
}

// Sorting by signal level puts rows without statistics first in their old order, then 99, 0, 1, 2.
// Sorting the same column again keeps the same order rather than reversing it. By serial the order
// is 1, 2, 3, 7, 8, 9.
TEST_F(DeviceTableTest, SortsAreStableAndAscending) {
  Fill({{10, 3, 2}, {20, 1, -1}, {30, 2, 99}, {40, 9, 0}, {50, 8, -1}, {60, 7, 1}});
  table.Sort(7);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{20, 50, 30, 40, 60, 10}));
  table.Sort(7);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{20, 50, 30, 40, 60, 10}));
  table.Sort(1);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{20, 30, 10, 60, 50, 40}));
  table.Sort(4);  // rows without statistics first, the others keep their order
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{20, 50, 30, 10, 60, 40}));
  table.Sort(2);  // no directory entries: the order stays
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{20, 50, 30, 10, 60, 40}));
}

// Addresses compare case-folded, so A street sorts before b street, and id 3 with no address comes
// first.
TEST_F(DeviceTableTest, TextsCompareFoldedToUpperCase) {
  EXPECT_EQ(CompareUpper("abc", "ABC"), 0);
  EXPECT_EQ(CompareUpper("\xE0\xB8", "\xC0\xA8"), 0);  // "аё" and "АЁ"
  EXPECT_LT(CompareUpper("ab", "abc"), 0);
  EXPECT_LT(CompareUpper("10", "9"), 0);  // numbers held as text compare as text
  directory.Append({1, 0, "b street"});
  directory.Append({2, 0, "A street"});
  Fill({{3, 0, -1}, {1, 0, -1}, {2, 0, -1}});
  table.Sort(2);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3, 2, 1}));
}

// The header ends with CRLF and is followed by another CRLF, so a blank line sits before the rows.
// The rows are joined by CRLF with none after the last. ExportText(true) drops row 2, whose level
// 10 equals the critical level, and keeps level 9 and the row without statistics. Every line has
// 12 fields, so even an empty row carries 11 tabs.
TEST_F(DeviceTableTest, ExportTextsByteForByte) {
  directory.Append({1, 0, "Dir"});
  Fill({{1, 11, 9}, {2, 22, 10}, {3, 33, -1}});
  table.SetCriticalLevel(10);
  const QString header = "№ TARV-5\tЗаводской номер\tАдрес установки\tТип модема\tvПО\tВремя посл.сессии\t"
                         "Перепод- ключений\tУровень сигнала 0..31\tСостояние контактов\tБаланс\tЧасы работы\t"
                         "Тек. дата время\r\n";
  const QString row1 = "1\t11\tDir\tM1\t2.05\t01:02:03\t4\t9\t0101\t12.5\t8-20\t26/12/15 19:40:00";
  const QString row2 = "2\t22\t\tM2\t2.05\t01:02:03\t4\t10\t0101\t12.5\t8-20\t26/12/15 19:40:00";
  const QString row3 = "3\t33\t\t\t\t\t\t\t\t\t\t";  // the statistics address is never exported
  EXPECT_EQ(table.ExportText(false), header + "\r\n" + row1 + "\r\n" + row2 + "\r\n" + row3);
  EXPECT_EQ(table.ExportText(true), header + "\r\n" + row1 + "\r\n" + row3);
  EXPECT_EQ(table.ExportLine(2).count('\t'), 11);
}

// AtListPlace finds a row by the place it had when built, whatever the sort did to the visible
// order. A place past the end, or one whose row was removed, gives nullptr.
TEST_F(DeviceTableTest, ListPlacesSurviveSortAndRemoval) {
  table.Rebuild(3);
  table.AtListPlace(0)->DeviceId = 5;
  table.AtListPlace(1)->DeviceId = 3;
  table.AtListPlace(2)->DeviceId = 4;
  table.Sort(0);
  EXPECT_EQ(table.AtListPlace(0)->DeviceId, 5u);
  EXPECT_EQ(table.AtListPlace(2)->DeviceId, 4u);
  EXPECT_EQ(table.AtListPlace(3), nullptr);
  table.RemoveUnless([](const DeviceRow& r) { return r.DeviceId != 3; });
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.AtListPlace(1), nullptr);
}

}  // namespace
}  // namespace tarv::quelm

namespace tarv::quelm {
namespace {

// Each byte becomes a space and two upper-case hex digits after the prefix, so a full line is 3 +
// 128 × 3 characters. Later lines start with + instead of the prefix. 129 bytes end in a line of
// just + FF, while exactly 256 bytes make two lines.
TEST(HexDump, LinesOf128BytesAndTheirPrefixes) {
  EXPECT_EQ(HexDump("p", ">> "), QStringList{">>  70"});
  EXPECT_TRUE(HexDump({}, ">> ").isEmpty());
  const QStringList lines = HexDump(QByteArray(256, '\x0a'), ">+ ");
  ASSERT_EQ(lines.size(), 2);  // a last line of "+" alone is not written
  EXPECT_EQ(lines[0].size(), 3 + 128 * 3);
  EXPECT_TRUE(lines[1].startsWith("+ 0A"));
  EXPECT_EQ(HexDump(QByteArray(129, '\xff'), ">> ").back(), "+ FF");
}

// A reason number without a text gives Unknown, and the version text carries a trailing space.
TEST(Versions, PackedDateAndReasons) {
  EXPECT_EQ(PackedDateToVersion(0x2945), "1.20.10.05 ");
  EXPECT_EQ(RestartReasonText(6), "noTARVp");
  EXPECT_EQ(RestartReasonText(7), "Unknown");
}

}  // namespace
}  // namespace tarv::quelm
