// Page 4 of the wizard: the 1.83 contacts, contacts 1 to 4 and the battery channel of later
// firmware, and the weekly schedule of the control outputs.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <array>

#include "configurator/components/bit_mask.h"
#include "configurator/components/float_edit.h"
#include "configurator/core/value_forms.h"

namespace tarv::balvik {

// The controls of one contact page (contact n's names end in n).
struct ContactControls {
  QCheckBox* ActiveK = nullptr;
  QComboBox* cbTypeK = nullptr;
  QLabel* ModeLabel = nullptr;
  QComboBox* cbModeK = nullptr;
  QCheckBox* SendSMSK = nullptr;
  QLineEdit* TelNumK = nullptr;
  QLineEdit* SMSK = nullptr;
  QCheckBox* StateK = nullptr;
  TFloatEdit* feValueK = nullptr;
  TFloatEdit* feMinK = nullptr;
  TFloatEdit* feMaxK = nullptr;
  QLabel* PeriodOprosaK_Lab = nullptr;
  QSpinBox* sePeriod_K = nullptr;
};

class ContactPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kContacts = 4;
  // Index 4 is the battery channel (ActiveK_5Chk, cbModeK_5, TelNumK_5Edt, SMSK_5Edt only).
  static constexpr int kBattery = 4;

  explicit ContactPage(QWidget* parent = nullptr);

  ContactControls& Contact(int n) { return contacts_[n - 1]; }  // 1..5
  // Adapts contact n's page (1..4) to its chosen type; any other n does nothing.
  void UpdateContactControls(int n);
  // Rebuilds contact n's mode list for type t and sets its mode label.
  void FillContactModeItems(int n, int t);
  // Sets the rows from the text (no OnChange).
  void SetScheduleRows(const QString& text);
  ScheduleRows Rows() const;
  // The contact (1..5) whose control sender is, 0 for none.
  int ContactOf(const QObject* sender) const;

  QTabWidget* pcDrySwitches;
  QLabel* Label30;
  QComboBox* cbSwitchMode;
  QLineEdit* TELNUMEdt;
  TBitMask* bmSwitchMask;
  QTabWidget* pcNewDrySwitches;
  std::array<TBitMask*, 7> BitMask{};
  QLineEdit* ScheduleMaskEdt;

 private:
  QWidget* BuildOldPage();
  QWidget* BuildContact(int n);
  QWidget* BuildBattery();
  QWidget* BuildSchedule();

  std::array<ContactControls, 5> contacts_{};
};

}  // namespace tarv::balvik
