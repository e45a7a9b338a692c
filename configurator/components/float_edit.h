// An edit box for a decimal number with a range and a fixed number of decimals.
#pragma once

#include <QLineEdit>
#include <optional>

namespace tarv::balvik {

class TFloatEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TFloatEdit(QWidget* parent = nullptr);

  int Digits() const { return digits_; }
  void SetDigits(int d);
  // The text as a number: "-", the separator alone and "" are 0; no number is Min; clamped.
  long double Value() const;
  // Out of range: a message and the bound; then the text in fixed notation.
  void SetValue(long double x);
  long double Min() const { return min_; }
  void SetMin(long double x);
  long double Max() const { return max_; }
  void SetMax(long double x);
  Qt::Alignment Alignment() const { return alignment(); }
  void SetAlignment(Qt::Alignment a) { setAlignment(a); }
  QChar DecimalSeparator() const { return separator_; }

 signals:
  void OnEnterPress();
  // Focus left the edit, before its text is checked.
  void OnExit();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  // Whether the typed character c goes on to the edit.
  bool Accepts(QChar c);
  // The number a text stands for, if it is one.
  std::optional<long double> Parse(const QString& text) const;
  QString Fixed(long double x) const;
  QString General(long double x) const;
  void RestoreEntryValue();

  QChar separator_;
  int digits_ = 1;
  long double min_ = 0;
  long double max_ = 99999999.9L;
  long double entry_value_ = 0;
  bool checking_ = false;
};

}  // namespace tarv::balvik
