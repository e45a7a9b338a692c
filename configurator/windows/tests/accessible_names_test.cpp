#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QFormLayout>
#include <QToolButton>

#include "configurator/windows/tests/window_fixture.h"

namespace tarv::balvik {
namespace {

class AccessibleNamesTest : public testing::WindowFixture {};

bool Interactive(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w);
}

// The text of the label beside w in a form layout, if it has one.
std::optional<QString> FormLabel(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent) return std::nullopt;
  for (const QFormLayout* form : parent->findChildren<QFormLayout*>()) {
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(const_cast<QWidget*>(w)))) return label->text();
  }
  return std::nullopt;
}

QString Caption(const QAbstractButton* b) {
  if (auto* tool = qobject_cast<const QToolButton*>(b); tool && tool->defaultAction())
    return tool->defaultAction()->toolTip();
  return b->text();
}

TEST_F(AccessibleNamesTest, EveryControlOnEveryPageCarriesItsCaptionOrLabel) {
  Open();
  int checked = 0;
  for (QWidget* w : w_->findChildren<QWidget*>()) {
    // The controls of the form; not the parts that Qt builds inside them.
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || !Interactive(w)) continue;
    const std::string name = w->objectName().toStdString();
    EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    // Blanks that pad a caption are no part of the name.
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !Caption(b).isEmpty()) {
      EXPECT_EQ(b->accessibleName().trimmed(), Caption(b).trimmed()) << name;
    } else if (const std::optional<QString> label = FormLabel(w); label && !label->isEmpty()) {
      EXPECT_EQ(w->accessibleName().trimmed(), label->trimmed()) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 150);
  // The boxes of the schedule rows are named by their hours.
  EXPECT_EQ(w_->Contacts().BitMask[3]->Box(23)->accessibleName(), "0 часов");
}

}  // namespace
}  // namespace tarv::balvik
