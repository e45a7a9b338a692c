// A group box of radio buttons told apart by index, in columns; -1 is no choice.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <QVector>

namespace tarv::balvik {

class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

  int ItemIndex() const { return group_.checkedId(); }
  // Any index outside the items chooses none, without a click.
  void SetItemIndex(int index);
  int Count() const { return buttons_.size(); }
  QRadioButton* Button(int i) const { return buttons_.at(i); }

 signals:
  // An item became checked, by the user or by the program.
  void Click();

 private:
  QButtonGroup group_;
  QVector<QRadioButton*> buttons_;
};

// Unchecks b even when it is the checked button of an auto-exclusive group.
void Uncheck(QAbstractButton* b);

}  // namespace tarv::balvik
