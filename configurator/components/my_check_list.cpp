/*
 * A list widget of checkable items with a 1-based current index: Checked, Caption and their
 * setters act on that item, and do nothing or give empty results when the index names no item.
 * LongMask and SetLongMask map the first 32 items to bits, item i to bit i.
 */
#include "configurator/components/my_check_list.h"

namespace tarv::balvik {
namespace {

// Captions are cut to 255 characters both ways.
constexpr int kMaxCaption = 255;

}  // namespace

TMyCheckList::TMyCheckList(QWidget* parent) : QListWidget(parent) {}

void TMyCheckList::AddItem(const QString& text) {
  auto* item = new QListWidgetItem(text, this);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
}

void TMyCheckList::SetIndexOfItem(int n) {
  // An index above the count is ignored; 0 or below is kept and names no item.
  if (n <= count()) index_ = n;
}

QListWidgetItem* TMyCheckList::Current() const {
  return index_ >= 1 && index_ <= count() ? item(index_ - 1) : nullptr;
}

Qt::CheckState TMyCheckList::Checked() const { return Current() ? Current()->checkState() : Qt::Unchecked; }

void TMyCheckList::SetChecked(Qt::CheckState s) {
  if (QListWidgetItem* it = Current()) it->setCheckState(s);
}

QString TMyCheckList::Caption() const { return Current() ? Current()->text().left(kMaxCaption) : QString(); }

void TMyCheckList::SetCaption(const QString& t) {
  if (QListWidgetItem* it = Current()) it->setText(t.left(kMaxCaption));
}

quint32 TMyCheckList::LongMask() const {
  quint32 m = 0;
  for (int i = 0; i < qMin(count(), 32); ++i)
    if (item(i)->checkState() != Qt::Unchecked) m |= quint32(1) << i;
  return m;
}

void TMyCheckList::SetLongMask(quint32 m) {
  for (int i = 0; i < count(); ++i)
    item(i)->setCheckState(i < 32 && (m & (quint32(1) << i)) ? Qt::Checked : Qt::Unchecked);
}

}  // namespace tarv::balvik
