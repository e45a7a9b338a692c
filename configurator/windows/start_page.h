// Page 0 of the wizard: the model, the firmware generation, the start modes of each model and the
// action menu with the serial settings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>

#include "configurator/core/serial_settings.h"
#include "configurator/core/wizard_tables.h"
#include "configurator/windows/radio_group.h"

namespace tarv::balvik {

class StartPage : public QWidget {
  Q_OBJECT

 public:
  // Pages of PageControl2.
  enum { kTarvG, kTarvE, kTarvGE, kMenu };

  explicit StartPage(QWidget* parent = nullptr);

  SerialSettings Serial() const;
  // The start-mode radio of kStartModes[i].
  QRadioButton* StartRadio(int i) const { return start_radios_[i]; }
  // The start-mode radio named name, or nullptr.
  QRadioButton* StartRadio(const QString& name) const;
  // Checks (running its click behaviour when it becomes checked) or clears a start-mode radio.
  void SetStartModeChecked(const QString& name, bool checked);
  // The checked start mode of model's page, or nullptr.
  const StartMode* CheckedStartMode(int model) const;

  QGroupBox* GBTypeTARV;
  QRadioButton* rbTARV5G;
  QRadioButton* rbTARV5E;
  QRadioButton* rbTARV5GE;
  QMenu* TypeMenu;
  QAction* N20;  // "Терминал"
  RadioGroup* rgVerTARV;
  QTabWidget* PageControl2;
  QSpinBox* NumCom;
  QComboBox* BoudrCOM;
  QComboBox* ParityCOM;
  QSpinBox* TimeOutEdt;
  QSpinBox* RepeatEdt;
  QRadioButton* RBread_osn;
  QRadioButton* RBReadAll;
  QRadioButton* RBNoread;
  QRadioButton* RBREAD_Journal;
  QRadioButton* RBREAD_Profiles;
  QRadioButton* rbViewStateTARV;
  QRadioButton* rbCSQView;

 signals:
  // A model radio became checked: its Tag.
  void ModelTARVRBClick(int model);
  // rbStartPage_G_ClientClick: the click of G_Client or E_BROKER, the double click of the two
  // GE broker modes.
  void StartPageGClientClick();
  void StartPageGCsdEClientClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildModelPage(int model);
  QWidget* BuildMenu();

  std::array<QRadioButton*, kStartModes.size()> start_radios_{};
};

}  // namespace tarv::balvik
