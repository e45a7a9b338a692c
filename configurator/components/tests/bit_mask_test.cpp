/*
 * Tests the TBitMask row of check boxes. SetSize builds one 15-pixel box per bit, and SetValue
 * shows the bits with the highest bit in the leftmost box. The row's tooltip is split into one
 * line per bit. A mouse release over the row asks a scripted question whenever the boxes differ
 * from the held value. A yes keeps the boxes and emits OnChange once; a no puts the boxes back.
 */
#include "configurator/components/bit_mask.h"

#include <gtest/gtest.h>

#include "platform/qt/testing/qt_print.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik {
namespace {

// The text the scripted dialogs record for the confirmation question; the tests compare shown()
// against it.
const QString kAsk = "question: Вы хотите изменить значение параметра?";

// Reads the boxes from Box(0) rightwards, so the first character is the highest shown bit, e.g.
// value 8 on four boxes reads "1000".
QString Boxes(const TBitMask& row) {
  QString out;
  for (int i = 0; i < row.Size(); ++i) out += row.Box(i)->isChecked() ? '1' : '0';
  return out;
}

// The widths follow 1 + 15 per box: 4 boxes give 61, 24 give 361, and the default 121 means 8
// boxes. Box(3) starts at x = 1 + 3·15 = 46, and the height is 15 + 2 = 17.
TEST(TBitMask, SizeBuildsTheRow) {
  TBitMask row;
  EXPECT_EQ(row.width(), 121);
  EXPECT_EQ(row.Value(), 0u);
  row.SetSize(24);
  EXPECT_EQ(row.width(), 361);
  EXPECT_EQ(row.height(), 17);
  row.SetSize(4);
  EXPECT_EQ(row.width(), 61);
  // Without this flush, findChildren would still count the replaced boxes alongside the 4 new
  // ones.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old boxes go later
  EXPECT_EQ(row.findChildren<QCheckBox*>().size(), 4);
  EXPECT_EQ(row.Box(3)->geometry(), QRect(46, 1, 15, 15));
  // 33 bits do not fit the 32-bit value, so the row ends up with no boxes at all.
  row.SetSize(33);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(row.findChildren<QCheckBox*>().isEmpty());
  EXPECT_EQ(row.Value(), 0u);
}

// With four boxes only bits 0 to 3 show: 17 (binary 10001) shows "0001", and Value reports 17 & 15
// = 1.
TEST(TBitMask, ValueShowsOnBoxesHighestBitLeft) {
  TBitMask row;
  row.SetSize(4);
  const std::pair<quint32, const char*> cases[] = {{1, "0001"}, {8, "1000"}, {17, "0001"}, {10, "1010"}};
  for (const auto& [value, boxes] : cases) {
    row.SetValue(value);
    EXPECT_EQ(Boxes(row), boxes) << value;
    EXPECT_EQ(row.Value(), value & 15u);
  }
}

TEST(TBitMask, HintLineKDescribesBitK) {
  TBitMask row;
  QString hint;
  // Builds 24 hint lines joined by CR LF, line k naming bit k; chopped(2) drops the last CR LF so
  // no empty line follows.
  for (int k = 0; k < 24; ++k) hint += QString("%1 час%2\r\n").arg(k).arg(k == 0 ? "ов" : k == 23 ? "а" : "");
  row.setToolTip(hint.chopped(2));
  row.SetSize(24);
  // 5592405 is 0x555555, so every even bit is set; bit 0 is the rightmost box, which gives the
  // "...01" ending.
  row.SetValue(5592405);
  EXPECT_EQ(Boxes(row), "010101010101010101010101");
  EXPECT_EQ(row.Box(23)->toolTip(), "0 часов");
  EXPECT_EQ(row.Box(0)->toolTip(), "23 часа");
  EXPECT_EQ(row.Box(0)->accessibleName(), "23 часа");
}

// Two hint lines for four boxes: Box(3) is bit 0 and Box(2) is bit 1, and Box(1) and Box(0), with
// no line of their own, repeat the last line.
TEST(TBitMask, ShortHintGivesTheLastLine) {
  TBitMask row;
  row.setToolTip("bit 0\r\nbit 1");
  row.SetSize(4);
  EXPECT_EQ(row.Box(3)->toolTip(), "bit 0");
  EXPECT_EQ(row.Box(2)->toolTip(), "bit 1");
  EXPECT_EQ(row.Box(0)->toolTip(), "bit 1");
}

// Each test starts from four boxes showing "0101". The row is shown so that mouse events reach its
// boxes. dialogs_ is declared first, so it exists before the row and is destroyed after it.
class TBitMaskConfirm : public ::testing::Test {
 protected:
  void SetUp() override {
    row_.SetSize(4);
    row_.SetValue(0b0101);
    row_.show();
  }
  qtui::ScriptedDialogs dialogs_;
  TBitMask row_;
  QSignalSpy changed_{&row_, &TBitMask::OnChange};
};

TEST_F(TBitMaskConfirm, YesConfirmsAndFiresOnce) {
  dialogs_.Answer({true});
  // Box(0) holds bit 3, so the click turns 0b0101 into 0b1101, and the yes keeps that value.
  QTest::mouseClick(row_.Box(0), Qt::LeftButton);
  EXPECT_EQ(dialogs_.shown(), QStringList{kAsk});
  EXPECT_EQ(row_.Value(), 0b1101u);
  ASSERT_EQ(changed_.size(), 1);
  EXPECT_EQ(changed_[0][0].value<TBitMask*>(), &row_);
  // Now confirmed: a release that changes nothing asks nothing.
  dialogs_.Clear();
  // A release with no press toggles nothing, and the boxes already match the value, so nothing is
  // asked.
  QTest::mouseRelease(row_.Box(1), Qt::LeftButton);
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

TEST_F(TBitMaskConfirm, NoRestoresTheBoxes) {
  dialogs_.Answer({false});
  QTest::mouseClick(row_.Box(0), Qt::LeftButton);
  EXPECT_EQ(dialogs_.shown(), QStringList{kAsk});
  EXPECT_EQ(Boxes(row_), "0101");
  EXPECT_TRUE(changed_.isEmpty());
}

// Space toggles the box without asking. The boxes then differ from the value, so the next mouse
// release anywhere on the row asks.
TEST_F(TBitMaskConfirm, KeyboardToggleAsksAtTheNextMouseRelease) {
  row_.Box(0)->setFocus();
  QTest::keyClick(row_.Box(0), Qt::Key_Space);
  EXPECT_EQ(Boxes(row_), "1101");
  EXPECT_TRUE(dialogs_.shown().isEmpty());
  dialogs_.Answer({true});
  QTest::mouseRelease(row_.Box(3), Qt::LeftButton);  // a release over a box without a press: no toggle
  EXPECT_EQ(dialogs_.shown(), QStringList{kAsk});
  EXPECT_EQ(changed_.size(), 1);
}

// The row holds 17 while its four boxes show only 1, so even a release that toggles nothing finds
// a difference and asks.
TEST_F(TBitMaskConfirm, HiddenBitsMakeARowDifferFromItsValue) {
  row_.SetValue(17);
  dialogs_.Answer({true});
  QTest::mouseRelease(row_.Box(2), Qt::LeftButton);
  EXPECT_EQ(dialogs_.shown(), QStringList{kAsk});
  EXPECT_EQ(changed_.size(), 1);
}

// The OnChange handler shrinks the row to three boxes. The clicked box is only hidden, and it is
// deleted once deferred deletes run, so the click's own handler never works on a freed box.
TEST_F(TBitMaskConfirm, RowRebuiltOnChangeKeepsTheClickedBoxUntilItsHandlerEnds) {
  QObject::connect(&row_, &TBitMask::OnChange, [this] { row_.SetSize(3); });
  const QPointer<QCheckBox> clicked = row_.Box(0);
  dialogs_.Answer({true});
  QTest::mouseClick(clicked, Qt::LeftButton);
  ASSERT_EQ(changed_.size(), 1);
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(clicked->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(clicked);
  EXPECT_EQ(row_.findChildren<QCheckBox*>().size(), 3);
}

TEST_F(TBitMaskConfirm, DisabledRowAsksNothing) {
  // Disabling turns off the boxes but not the row widget itself, and a disabled row asks nothing
  // even when its boxes differ from its value.
  row_.SetEnabled(false);
  EXPECT_FALSE(row_.Box(0)->isEnabled());
  EXPECT_TRUE(row_.isEnabled());
  row_.Box(0)->setChecked(true);
  QTest::mouseRelease(row_.Box(0), Qt::LeftButton);
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

}  // namespace
}  // namespace tarv::balvik
