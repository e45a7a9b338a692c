// Typed texts that Windows-1251 cannot hold are refused in the line edits where they are entered: an
// error box names the text and its characters (UserDialogs::AcceptCp1251), and the old text stays.
#pragma once

#include <QString>
#include <QValidator>

class QAbstractItemView;
class QLineEdit;
class QWidget;

namespace tarv::qtui {

// A line edit's validator that refuses such a text as it is typed or pasted: the edit keeps its
// text and the refusal is shown once the event that brought the text has been handled. A validator
// with rules of its own derives from it and adds them in Check.
class Cp1251Validator : public QValidator {
 public:
  explicit Cp1251Validator(QLineEdit* edit);
  State validate(QString& input, int& pos) const final;

 protected:
  virtual State Check(QString& input, int& pos) const;

 private:
  mutable QString refused_;
};

// Every line edit that is root or under it and has no validator of its own gets a Cp1251Validator
// (an edit with its own validator refuses through a Check of a Cp1251Validator).
void RefuseOutsideCp1251(QWidget* root);

// The same for the cell editors of a view that keeps Qt's own delegate.
void RefuseOutsideCp1251InEditors(QAbstractItemView* view);

}  // namespace tarv::qtui
