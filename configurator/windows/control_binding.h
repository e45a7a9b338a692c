// Binds the wizard pages' controls to the parameter values: ConfigToControl fills a control under
// its copy guard (the control's property "CopyGuard" at 1), ControlsToConfig collects, and a change
// handler per control copies each edit while the guard is 0. Side effects run whatever the guard.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "configurator/formats/config.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace tarv::balvik {

class BrokerPage;
class CommonPage;
class ContactPage;
class MainWindow;
class PortsPage;
class RadioGroup;
class StartPage;

// The copy guard of a control.
bool Guarded(const QObject* control);
class CopyGuard {
 public:
  explicit CopyGuard(QObject* control);
  ~CopyGuard();
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;

 private:
  QObject* control_;
};

class ControlBinding : public QObject {
  Q_OBJECT

 public:
  explicit ControlBinding(MainWindow& window);

  void ConfigToControl(int index, const std::string& value);
  void ControlsToConfig();

 private:
  void ConnectHandlers();
  void ConnectContactHandlers();
  void ConfigToContact(int n, int k, const std::string& value);
  void ContactsToConfig();
  void Store(int index, const QString& value);

  // Guarded copies of user edits into parameter index.
  void OnText(QLineEdit* edit, int index);
  void OnSpin(QSpinBox* spin, int index);
  void OnFlag(QCheckBox* check, int index);
  void OnItemText(QComboBox* list, int index);
  void OnItemIndex(QComboBox* list, int index);

  void WorkTimeClick();
  void CommentsEdtChange();
  void ScheduleMaskEdtChange();

  MainWindow& w_;
  Config& config_;
  CommonPage& common_;
  BrokerPage& broker_;
  PortsPage& ports_;
  ContactPage& contacts_;
  StartPage& start_;
  RadioGroup& profiles_;
  bool comments_detached_ = false;
};

}  // namespace tarv::balvik
