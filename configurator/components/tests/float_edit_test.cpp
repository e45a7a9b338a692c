/*
 * Tests TFloatEdit under a comma separator. It covers the key filter for separator, decimals and
 * minus, Enter and Escape, and the information messages and clamping on writing a value and on
 * leaving the field. It also covers silent clamping when Value is read, exponent display for huge
 * numbers, and refused bounds that cross. Scripted dialogs record every message instead of showing
 * it.
 */
#include "configurator/components/float_edit.h"

#include <gtest/gtest.h>

#include "platform/qt/testing/qt_print.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik {
namespace {

// The tests run with the Russian locale: the separator is a comma.
class TFloatEditTest : public ::testing::Test {
 protected:
  // Each character goes out as a Latin-1 key code, which covers digits, the comma, the minus and
  // the letters used here.
  void Type(const QString& keys) {
    for (QChar c : keys) QTest::keyClick(&edit_, c.toLatin1());
  }
  // The focus events are sent straight to the edit, so no window has to be shown or focused; Enter
  // takes the entry value that Escape and a refused leave go back to.
  void Leave() {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&edit_, &out);
  }
  void Enter() {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit_, &in);
  }

  qtui::ScriptedDialogs dialogs_;
  TFloatEdit edit_;
};

// One decimal by default gives "0,0". With zero digits a separator key is refused, so the field
// stays empty.
TEST_F(TFloatEditTest, NewEditShowsZeroWithOneDecimal) {
  EXPECT_EQ(edit_.DecimalSeparator(), ',');
  EXPECT_EQ(edit_.text(), "0,0");
  edit_.SetDigits(0);
  EXPECT_EQ(edit_.text(), "0");
  edit_.clear();
  Type(",");
  EXPECT_EQ(edit_.text(), "");
  edit_.SetDigits(2);
  edit_.SetValue(12.5L);
  EXPECT_EQ(edit_.text(), "12,50");
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

// Each case sets the minimum, text and caret or selection, types the keys and checks the resulting
// text.
TEST_F(TFloatEditTest, KeyFilter) {
  struct Case {
    const char* text;
    int select_from, select_length;  // -1: caret at the end, no selection
    const char* keys;
    const char* after;
    long double min;
  };
  // A separator typed into empty text gets a leading zero ("0,"). A digit beyond the one allowed
  // decimal is refused unless it replaces a selected one. A minus is taken only at position 0 and
  // only when the minimum is negative.
  const Case cases[] = {
      {"", -1, 0, ",", "0,", 0},
      {"0,", -1, 0, ",", "0,", 0},
      {"12,5", 1, 0, ",", "12,5", 0},  // a second separator anywhere
      {"12,5", -1, 0, "7", "12,5", 0},  // one decimal already
      {"12,5", 3, 1, "7", "12,7", 0},  // typing over the selected 5
      {"12", -1, 0, "a x+", "12", 0},
      {"", -1, 0, "-", "", 0},  // Min 0: no minus
      {"", -1, 0, "-", "-", -10},
      {"-", -1, 0, "-", "-", -10},
      {"5", -1, 0, "-", "5", -10},  // only at the start
      {"5", 0, 0, "-", "-5", -10},
      {"", -1, 0, "-3,2", "-3,2", -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " + " + c.keys);
    // The minimum is set first, because the minus rule uses it when the key arrives.
    edit_.SetMin(c.min);
    edit_.setText(c.text);
    if (c.select_from < 0) {
      edit_.end(false);
    } else if (c.select_length == 0) {
      edit_.setCursorPosition(c.select_from);
    } else {
      edit_.setSelection(c.select_from, c.select_length);
    }
    Type(c.keys);
    EXPECT_EQ(edit_.text(), c.after);
  }
}

// Typing replaces the shown "3,0" with "12". Return emits OnEnterPress once and leaves the text
// unformatted. Escape goes back to the value taken at Enter and selects it.
TEST_F(TFloatEditTest, EnterFiresAndEscapeRestoresTheEntryValue) {
  QSignalSpy enter(&edit_, &TFloatEdit::OnEnterPress);
  edit_.SetValue(3);
  Enter();
  Type("12");
  QTest::keyClick(&edit_, Qt::Key_Return);
  EXPECT_EQ(enter.size(), 1);
  EXPECT_EQ(edit_.text(), "12");
  QTest::keyClick(&edit_, Qt::Key_Escape);
  EXPECT_EQ(edit_.text(), "3,0");
  EXPECT_EQ(edit_.selectedText(), "3,0");
}

// The default bounds are 0 and 99999999,9. Writing outside them shows a message and clamps to the
// nearest bound.
TEST_F(TFloatEditTest, WritingValueOutOfRange) {
  edit_.SetValue(123456789);
  EXPECT_EQ(dialogs_.shown(), QStringList{"information: Число не может быть больше 99999999,9"});
  EXPECT_EQ(edit_.text(), "99999999,9");
  dialogs_.Clear();
  edit_.SetValue(-1);
  EXPECT_EQ(dialogs_.shown(), QStringList{"information: Число не может быть меньше 0"});
  EXPECT_EQ(edit_.text(), "0,0");
}

// A leave with text above the maximum, below the minimum or not numeric shows a message and
// restores the entry value 7,5 instead of clamping. "12," is accepted and reformatted to "12,0".
TEST_F(TFloatEditTest, LeavingChecksTheText) {
  struct Case {
    const char* text;
    const char* message;  // empty: accepted
    const char* after;
  };
  const Case cases[] = {
      {"123456789", "information: Введенное число не может быть больше 99999999,9", "7,5"},
      {"-3", "information: Введенное число не может быть меньше 0", "7,5"},
      {"abc", "information: Необходимо ввести числовое значение", "7,5"},
      {"12,", "", "12,0"},
      {"99999999,9", "", "99999999,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dialogs_.Clear();
    edit_.SetValue(7.5L);
    Enter();
    edit_.setText(c.text);
    Leave();
    EXPECT_EQ(dialogs_.shown(), *c.message ? QStringList{c.message} : QStringList{});
    EXPECT_EQ(edit_.text(), c.after);
  }
}

// "5.5" is no number here, so Value silently gives the minimum 2. That becomes the entry value at
// Enter, and the refused leave shows "2,0".
TEST_F(TFloatEditTest, PointIsNoNumberWithACommaSeparator) {
  edit_.SetMin(2);
  edit_.setText("5.5");
  EXPECT_EQ(edit_.Value(), 2);
  Enter();
  Leave();
  EXPECT_EQ(dialogs_.shown(), QStringList{"information: Необходимо ввести числовое значение"});
  EXPECT_EQ(edit_.text(), "2,0");
}

// Reading never asks: empty text, a lone "-" or a lone "," read 0, and "25" clamps to the maximum
// 10.
TEST_F(TFloatEditTest, ReadingValueClampsSilently) {
  edit_.SetMax(10);
  for (const auto& [text, value] : std::initializer_list<std::pair<const char*, long double>>{
           {"", 0}, {"-", 0}, {",", 0}, {"25", 10}, {"4,25", 4.25L}}) {
    edit_.setText(text);
    EXPECT_EQ(edit_.Value(), value) << text;
  }
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

// 1.5e3999 fits only a long double, and its fixed form is too long, so the text uses an exponent,
// still with a comma.
TEST_F(TFloatEditTest, NumberTooLongForFixedNotationShowsWithAnExponent) {
  edit_.SetMax(1e4000L);
  edit_.SetValue(1.5e3999L);
  EXPECT_EQ(edit_.text(), "1,5e+3999");
  EXPECT_EQ(edit_.Value(), 1.5e3999L);
  EXPECT_TRUE(dialogs_.shown().isEmpty());
}

// SetMin(80) above the maximum 50 is refused and leaves the minimum at 50. SetMax(10) below it is
// refused too, and the value moves up to 50.
TEST_F(TFloatEditTest, BoundsThatCross) {
  edit_.SetMax(50);
  edit_.SetMin(80);
  EXPECT_EQ(dialogs_.shown(),
            QStringList{"information: Минимальное значение не может быть больше максимального значения"});
  EXPECT_EQ(edit_.Min(), 50);
  dialogs_.Clear();
  edit_.SetMax(10);
  EXPECT_EQ(dialogs_.shown(),
            QStringList{"information: Максимальное значение не может быть меньше минимального значения"});
  EXPECT_EQ(edit_.Max(), 50);
  EXPECT_EQ(edit_.text(), "50,0");
}

}  // namespace
}  // namespace tarv::balvik
