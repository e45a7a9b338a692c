/*
 * Factory helpers create Qt controls with an object name and an accessible name, and AddRows later
 * shows that accessible name as the row label. A validator limits how many characters a line edit
 * can hold and can restrict it to digits.
 */
#include "configurator/page_controls.h"

#include <QValidator>
#include <climits>

namespace tarv::balvik {
namespace {

class TypingLimit : public QValidator {
 public:
  TypingLimit(QLineEdit* edit, int n, bool digits_only) : QValidator(edit), edit_(edit), n_(n), digits_(digits_only) {}

  // Any non-digit makes the input Invalid when digits_only is set. Otherwise, text may grow only
  // up to n characters. Text that does not grow past the current text is always accepted, so text
  // already over the limit can still be shortened.
  State validate(QString& input, int&) const override {
    if (digits_)
      for (QChar c : input)
        if (c < '0' || c > '9') return Invalid;
    // For example, with n = 12 and 14 characters set by code, deleting to 13 is accepted, but
    // typing to 15 is rejected.
    return input.size() <= n_ || input.size() <= edit_->text().size() ? Acceptable : Invalid;
  }

 private:
  QLineEdit* edit_;
  int n_;
  bool digits_;
};

}  // namespace

QLineEdit* Edit(QWidget* parent, const char* name, const QString& label, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setAccessibleName(label);
  return e;
}

QSpinBox* Spin(QWidget* parent, const char* name, const QString& label, int min, int max, int value) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(min, max);
  s->setValue(value);
  s->setAccessibleName(label);
  return s;
}

QSpinBox* FreeSpin(QWidget* parent, const char* name, const QString& label, int value) {
  // The full int range, so the box itself never clamps the value.
  return Spin(parent, name, label, INT_MIN, INT_MAX, value);
}

QComboBox* Combo(QWidget* parent, const char* name, const QString& label, const QStringList& items, int index) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setCurrentIndex(index);
  c->setAccessibleName(label);
  return c;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption, bool checked) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  c->setChecked(checked);
  c->setAccessibleName(caption);
  return c;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QRadioButton(caption, parent);
  b->setObjectName(name);
  b->setAccessibleName(caption);
  return b;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& caption) {
  auto* g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  return g;
}

// The validator is parented to the edit, which owns it and deletes it with itself.
void LimitTyping(QLineEdit* edit, int n, bool digits_only) { edit->setValidator(new TypingLimit(edit, n, digits_only)); }

void AddRows(QFormLayout* form, std::initializer_list<QWidget*> controls) {
  // Each control's accessible name becomes its row label, so controls must get their label when
  // created.
  for (QWidget* w : controls) form->addRow(w->accessibleName(), w);
}

}  // namespace tarv::balvik
