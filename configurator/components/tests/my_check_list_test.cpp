/*
 * Tests TMyCheckList: the 32-bit check mask in both directions, items from index 32 on being
 * ignored, and the 1-based item index through which Caption and Checked reach one item.
 */
#include "configurator/components/my_check_list.h"

#include <gtest/gtest.h>

namespace tarv::balvik {
namespace {

TEST(TMyCheckList, LongMaskBothWays) {
  TMyCheckList list;
  EXPECT_EQ(list.LongMask(), 0u);
  // With no items nothing is checked, and items added afterwards start unchecked.
  list.SetLongMask(0xFFFF);  // nothing for an empty list
  for (int i = 0; i < 16; ++i) list.AddItem(QString("item %1").arg(i));
  list.SetLongMask(0x8001);
  EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list.item(15)->checkState(), Qt::Checked);
  EXPECT_EQ(list.item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list.LongMask(), 0x8001u);
  // A greyed item counts as checked: 0x8001 | (1 << 3) = 0x8009.
  list.item(3)->setCheckState(Qt::PartiallyChecked);
  EXPECT_EQ(list.LongMask(), 0x8009u);
}

TEST(TMyCheckList, ItemsFrom32OnCountNothing) {
  TMyCheckList list;
  for (int i = 0; i < 34; ++i) list.AddItem("x");
  list.item(33)->setCheckState(Qt::Checked);
  EXPECT_EQ(list.LongMask(), 0u);
  // Bit 31 reaches item 31, and item 33, beyond the mask, keeps its state.
  list.SetLongMask(0x80000000u);
  EXPECT_EQ(list.item(31)->checkState(), Qt::Checked);
  EXPECT_EQ(list.item(33)->checkState(), Qt::Unchecked);
}

TEST(TMyCheckList, IndexOfItem) {
  TMyCheckList list;
  for (int i = 0; i < 16; ++i) list.AddItem(QString("item %1").arg(i + 1));
  EXPECT_EQ(list.IndexOfItem(), 1);
  // Index 16 is 1-based and reaches item(15).
  list.SetIndexOfItem(16);
  EXPECT_EQ(list.Caption(), "item 16");
  list.SetIndexOfItem(17);  // beyond the items: the index stays
  EXPECT_EQ(list.IndexOfItem(), 16);
  list.SetChecked(Qt::Checked);
  EXPECT_EQ(list.item(15)->checkState(), Qt::Checked);
  // 300 characters are cut to the first 255.
  list.SetCaption(QString(300, 'a'));
  EXPECT_EQ(list.item(15)->text().size(), 255);

  // With index 0, Checked reads Unchecked, Caption reads empty and both setters leave every item
  // alone, so the mask keeps only item 15's bit 0x8000.
  list.SetIndexOfItem(0);  // accepted, refers to no item
  EXPECT_EQ(list.IndexOfItem(), 0);
  EXPECT_EQ(list.Checked(), Qt::Unchecked);
  EXPECT_TRUE(list.Caption().isEmpty());
  list.SetChecked(Qt::Checked);
  list.SetCaption("none");
  EXPECT_EQ(list.LongMask(), 0x8000u);
}

}  // namespace
}  // namespace tarv::balvik
