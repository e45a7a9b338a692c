/*
 * Implements a line edit for a number within a range and with a set number of decimals, using the
 * locale's decimal separator. Accepts filters each typed character against the text it would
 * produce. On focus-in the current value is kept; Escape, or text found invalid or out of range
 * when focus leaves, restores it. Parse turns text into a long double through std::from_chars, and
 * Fixed and General turn one back into text.
 */
#include "configurator/components/float_edit.h"

#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/qt/installed_dialogs.h"

namespace tarv::balvik {
namespace {

// SetDigits clamps the number of decimals to 0..18.
constexpr int kMaxDigits = 18;

void Inform(const QString& text) { qtui::Dialogs().Information(text); }

}  // namespace

TFloatEdit::TFloatEdit(QWidget* parent) : QLineEdit(parent) {
  const QString point = QLocale().decimalPoint();
  // Falls back to '.' when the locale gives no separator.
  separator_ = point.isEmpty() ? QChar('.') : point.front();
  setAlignment(Qt::AlignLeft);
  SetValue(0);
}

std::optional<long double> TFloatEdit::Parse(const QString& text) const {
  QString t = text.trimmed();
  // With a comma as the separator, a '.' is refused, so "1.5" is not read as 1.5.
  if (separator_ != '.' && t.contains('.')) return std::nullopt;
  t.replace(separator_, '.');
  // std::from_chars does not accept a leading '+'.
  if (t.startsWith('+')) t.remove(0, 1);
  const std::string s = t.toStdString();
  long double x = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  // The whole text must be consumed and the number finite, so "1,5x" or an overflowing value gives
  // no number.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

QString TFloatEdit::Fixed(long double x) const {
  // Negative zero equals 0, and assigning 0 drops its sign.
  if (x == 0) x = 0;  // no "-0,0"
  char buffer[128];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits_);
  if (r.ec != std::errc()) return General(x);  // too many digits for fixed notation
  return QString::fromLatin1(buffer, int(r.ptr - buffer)).replace('.', separator_);
}

QString TFloatEdit::General(long double x) const {
  char buffer[128];
  // Fourteen significant digits, used for bounds shown in messages.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 14);
  return QString::fromLatin1(buffer, int(r.ptr - buffer)).replace('.', separator_);
}

long double TFloatEdit::Value() const {
  const QString t = text();
  long double x = 0;
  // Text that is no number reads as min_; every result is then clamped to [min_, max_].
  if (!(t.isEmpty() || t == "-" || t == QString(separator_))) x = Parse(t).value_or(min_);
  return std::min(std::max(x, min_), max_);
}

void TFloatEdit::SetValue(long double x) {
  if (x > max_) {
    Inform("Число не может быть больше " + General(max_));
    x = max_;
  }
  if (x < min_) {
    Inform("Число не может быть меньше " + General(min_));
    x = min_;
  }
  setText(Fixed(x));
}

void TFloatEdit::SetDigits(int d) {
  if (d == digits_) return;
  digits_ = std::min(std::max(d, 0), kMaxDigits);
  SetValue(Value());
}

void TFloatEdit::SetMin(long double x) {
  if (x == min_) return;
  // A minimum above the maximum is lowered to it, after a message.
  if (x > max_) {
    Inform("Минимальное значение не может быть больше максимального значения");
    x = max_;
  }
  min_ = x;
  SetValue(Value());
}

void TFloatEdit::SetMax(long double x) {
  if (x == max_) return;
  if (x < min_) {
    Inform("Максимальное значение не может быть меньше минимального значения");
    x = min_;
  }
  max_ = x;
  SetValue(Value());
}

bool TFloatEdit::Accepts(QChar c) {
  const QString t = text();
  // The typed character replaces the selection, so the text is checked as it would be after the
  // key.
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int length = hasSelectedText() ? selectedText().size() : 0;
  const QString rest = QString(t).remove(start, length);
  const QString result = QString(rest).insert(start, c);

  if (!c.isDigit() && c != separator_ && c != '-') return false;
  if (c == separator_ && (rest.contains(separator_) || digits_ == 0)) return false;
  // A minus is allowed only once and only when negative values are in range; the check below also
  // keeps it at the start.
  if (c == '-' && (rest.contains('-') || min_ >= 0)) return false;
  // With 1 decimal and "2,5", typing 3 at the end would give "2,53", two digits after the
  // separator, so it is refused.
  if (const int at = result.indexOf(separator_); at >= 0 && result.size() - (at + 1) > digits_) return false;
  if (c == '-' && start != 0) return false;
  // A lone minus or separator is written here directly and the key dropped; the separator becomes
  // "0" plus the separator.
  if (result == "-") {
    setText("-");
    setCursorPosition(1);
    return false;
  }
  if (result == QString(separator_)) {
    setText(QString("0") + separator_);
    setCursorPosition(2);
    return false;
  }
  return true;
}

void TFloatEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    emit OnEnterPress();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    SetValue(entry_value_);
    selectAll();
    QLineEdit::keyPressEvent(e);
    return;
  }
  const QString typed = e->text();
  // Control keys, multi-character text and paste skip the filter; such text is checked only when
  // focus leaves.
  if (typed.size() != 1 || typed[0].unicode() < 32 || e->matches(QKeySequence::Paste)) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  if (Accepts(typed[0])) QLineEdit::keyPressEvent(e);
}

void TFloatEdit::focusInEvent(QFocusEvent* e) {
  entry_value_ = Value();
  QLineEdit::focusInEvent(e);
  selectAll();
}

void TFloatEdit::RestoreEntryValue() {
  SetValue(entry_value_);
  selectAll();
  // Focus is given back on the next pass of the event loop, after the current focus change has
  // finished.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void TFloatEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Switching to another window or a menu is no exit from the edit.
  if (checking_ || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  checking_ = true;
  emit OnExit();
  const std::optional<long double> x = Parse(text());
  if (!x) {
    Inform("Необходимо ввести числовое значение");
    RestoreEntryValue();
  } else if (*x < min_) {
    Inform("Введенное число не может быть меньше " + General(min_));
    RestoreEntryValue();
  } else if (*x > max_) {
    Inform("Введенное число не может быть больше " + General(max_));
    RestoreEntryValue();
  } else {
    const QString fixed = Fixed(*x);
    setText(fixed);
    // Sets the value read back from the rounded text, so the value matches what is shown.
    SetValue(Parse(fixed).value_or(*x));
  }
  checking_ = false;
}

}  // namespace tarv::balvik
