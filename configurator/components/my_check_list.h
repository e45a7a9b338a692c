// A check list box with one item exposed by index and all check states as one 32-bit mask.
#pragma once

#include <QListWidget>

namespace tarv::balvik {

class TMyCheckList : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(int IndexOfItem READ IndexOfItem WRITE SetIndexOfItem)
  Q_PROPERTY(Qt::CheckState Checked READ Checked WRITE SetChecked)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(quint32 LongMask READ LongMask WRITE SetLongMask)

 public:
  explicit TMyCheckList(QWidget* parent = nullptr);

  // Adds an unchecked item.
  void AddItem(const QString& text);

  // 1-based; accepted when not above the number of items (0 or less refers to no item).
  int IndexOfItem() const { return index_; }
  void SetIndexOfItem(int n);
  Qt::CheckState Checked() const;
  void SetChecked(Qt::CheckState s);
  // At most 255 characters.
  QString Caption() const;
  void SetCaption(const QString& t);
  // Bit i: item i checked or greyed; items from 32 on count nothing.
  quint32 LongMask() const;
  void SetLongMask(quint32 m);

 private:
  QListWidgetItem* Current() const;

  int index_ = 1;
};

}  // namespace tarv::balvik
