// A row of check boxes that shows and edits a bit mask; the leftmost box is the highest bit.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QVector>

namespace tarv::balvik {

class TBitMask : public QFrame {
  Q_OBJECT
  Q_PROPERTY(int Size READ Size WRITE SetSize)
  Q_PROPERTY(quint32 Value READ Value WRITE SetValue)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

 public:
  explicit TBitMask(QWidget* parent = nullptr);

  int Size() const { return size_; }
  // Builds n boxes for 1 <= n <= 32, none otherwise. Each box takes its hint from line
  // n - 1 - i of the row's tool tip (lines end with CR).
  void SetSize(int n);
  // Computed from the boxes.
  quint32 Value() const;
  // The confirmed value and the boxes; never fires OnChange.
  void SetValue(quint32 v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool b);

  QCheckBox* Box(int i) const { return boxes_.at(i); }

 signals:
  // After a user change that was confirmed.
  void OnChange(TBitMask* sender);

 private:
  void Confirm();

  QVector<QCheckBox*> boxes_;
  int size_ = 0;
  quint32 confirmed_ = 0;
  bool enabled_ = true;
};

}  // namespace tarv::balvik
