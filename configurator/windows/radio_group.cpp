/*
 * Lays the items out column by column in a grid, gives each button its index as id, and turns
 * every newly checked button into one Click signal. SetItemIndex either checks a button by index
 * or clears the choice through Uncheck.
 */
#include "configurator/windows/radio_group.h"

#include <QGridLayout>

namespace tarv::balvik {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent) {
  auto* grid = new QGridLayout(this);
  // Rows per column, rounded up: 7 items in 3 columns give 3 rows, so item 4 lands at row 1,
  // column 1.
  const int rows = (items.size() + columns - 1) / columns;
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setAccessibleName(items[i]);
    group_.addButton(b, i);
    buttons_ << b;
    grid->addWidget(b, i % rows, i / rows);
  }
  connect(&group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) emit Click();
  });
}

void RadioGroup::SetItemIndex(int index) {
  if (index == ItemIndex()) return;
  if (index >= 0 && index < buttons_.size()) {
    buttons_[index]->setChecked(true);
    return;
  }
  // For an out-of-range index the current choice is cleared. No button becomes checked, so Click
  // is not emitted.
  if (QAbstractButton* checked = group_.checkedButton()) Uncheck(checked);
}

void Uncheck(QAbstractButton* b) {
  if (!b->isChecked()) return;
  QButtonGroup* group = b->group();
  const bool auto_exclusive = b->autoExclusive();
  // While exclusive, Qt will not uncheck the checked button, so both exclusivity settings are
  // lifted for the call and restored after.
  if (group) group->setExclusive(false);
  b->setAutoExclusive(false);
  b->setChecked(false);
  b->setAutoExclusive(auto_exclusive);
  if (group) group->setExclusive(true);
}

}  // namespace tarv::balvik
