// Page 1 of the wizard: serial number, firmware text, date and time, balance, switches, place.
#pragma once

#include <QLabel>
#include <QLineEdit>

namespace tarv::balvik {

class CommonPage : public QWidget {
  Q_OBJECT

 public:
  explicit CommonPage(QWidget* parent = nullptr);

  // Empties the firmware text; its change runs even when it was empty already.
  void ClearFirmwareText();
  // Shows or hides the installation place with its label.
  void SetCommentsVisible(bool visible);

  QLineEdit* ZavNum;
  QLineEdit* Proshivk;
  QLineEdit* DateTimeEdt;
  QLineEdit* BalanceEdt;
  QLabel* SW1Label;
  QLabel* SW2Label;
  QLineEdit* CommentsEdt;

 signals:
  // ProshivkChange: the version adaptation runs.
  void ProshivkChange();

 private:
  QLabel* comments_label_ = nullptr;
};

}  // namespace tarv::balvik
