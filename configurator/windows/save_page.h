// Page 5 "Сохранение данных в прибор": the read, write and file tool buttons, the place of the parameter
// grid, the profile panel, the factory-defaults button and the write-access password.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace tarv::balvik {

class SavePage : public QWidget {
  Q_OBJECT

 public:
  explicit SavePage(QWidget* parent = nullptr);

  // Where the parameter grid and its own tool bar go.
  QVBoxLayout* GridPlace() const { return grid_place_; }
  // Where ActiveProfileGrp goes.
  QVBoxLayout* ProfileGroupPlace() const { return profile_place_; }
  // The commands that start device work or change the configuration: disabled while a session runs.
  QList<QWidget*> Commands() const;

  QToolButton* ReadDataBtn;
  QToolButton* WriteDataBtn;
  QToolButton* SaveCurrDataToDefaultBtn;  // Tag 0
  QToolButton* SaveAsBtn;                 // Tag 1
  QToolButton* LoadDefaultBtn2;
  QToolButton* DefaultDataBtn;
  QPushButton* WriteDataBtn2;
  QGroupBox* ProfilePnl;
  QPushButton* LoadProfileBtn;
  QPushButton* SaveProfileBtn;
  QPushButton* CheckProfileBtn;
  QCheckBox* CheckBox1;
  QPushButton* DefaultBtn;
  QCheckBox* cbVisiblePassChars1;
  QLineEdit* PasswdEdit;

 private:
  void cbVisiblePassChars1Click();

  QVBoxLayout* grid_place_ = nullptr;
  QVBoxLayout* profile_place_ = nullptr;
};

}  // namespace tarv::balvik
