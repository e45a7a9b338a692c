/*
 * Creates the wizard pages' controls. Each is parented to the given widget, named, and carries its
 * label or caption as accessible name, which AddRows then uses as the form label. LimitTyping
 * installs a TypingLimit validator on an edit to cap what the user types.
 */
#include "configurator/windows/page_controls.h"

#include <climits>

#include "configurator/windows/control_binding.h"
#include "platform/qt/cp1251_input.h"

namespace tarv::balvik {
namespace {

// The edit holds the new text already while it is checked, so the last taken length comes from its
// changes. A fill under the copy guard is always taken (else Qt would stop checking typed text).
class TypingLimit : public qtui::Cp1251Validator {
 public:
  TypingLimit(QLineEdit* edit, int n, bool digits_only)
      : Cp1251Validator(edit), edit_(edit), n_(n), digits_(digits_only), taken_(int(edit->text().size())) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { taken_ = int(t.size()); });
  }

  State Check(QString& input, int&) const override {
    if (Guarded(edit_)) return Acceptable;
    // Any character outside 0 to 9 is rejected, whatever the length.
    if (digits_)
      for (QChar c : input)
        if (c < '0' || c > '9') return Invalid;
    // Accepts up to n characters, or up to the last taken length. With n 4 and "123456" set by the
    // program, deleting down to "12345" is accepted and taken_ becomes 5. Typing a sixth character
    // is then rejected, so the text can only shrink back toward 4.
    return input.size() <= n_ || input.size() <= taken_ ? Acceptable : Invalid;
  }

 private:
  QLineEdit* edit_;
  int n_;
  bool digits_;
  // Length of the text last taken. It starts at the edit's text and follows every change, the
  // program's included, so a longer text set by the program raises the allowance.
  int taken_;
};

}  // namespace

QLineEdit* Edit(QWidget* parent, const QByteArray& name, const QString& label, const QString& text) {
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

// Range INT_MIN to INT_MAX, so any int is accepted.
QSpinBox* FreeSpin(QWidget* parent, const char* name, const QString& label, int value) {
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

void LimitTyping(QLineEdit* edit, int n, bool digits_only) { edit->setValidator(new TypingLimit(edit, n, digits_only)); }

// Labels come from each control's accessible name, so controls must be named before this call.
void AddRows(QFormLayout* form, std::initializer_list<QWidget*> controls) {
  for (QWidget* w : controls) form->addRow(w->accessibleName(), w);
}

}  // namespace tarv::balvik
