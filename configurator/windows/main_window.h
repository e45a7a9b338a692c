// Balvik's main window (TForm1): the tool bar, the wizard's pages behind "Далее" and "Назад", the
// status bar with its progress bar.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVector>
#include <memory>

#include "configurator/core/console_link.h"
#include "configurator/core/device_sessions.h"
#include "configurator/core/firmware_rules.h"
#include "configurator/core/session_guard.h"
#include "configurator/core/wizard_tables.h"
#include "configurator/formats/config.h"
#include "configurator/windows/radio_group.h"
#include "configurator/windows/terminal_window.h"
#include "platform/protected_text.h"
#include "platform/qt/form_storage.h"
#include "platform/qt/status_panels.h"

namespace tarv::balvik {

class BrokerPage;
class CommonPage;
class ContactPage;
class ControlBinding;
class PortsPage;
class StartPage;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Pages of PageControl1, by index.
  enum Page {
    kStartPage, kCommonPage, kBrokerPage, kPortsPage, kDrySwitchesPage,
    kSaveParamPage, kEventsJournalPage, kViewStateTARVPage, kViewCSQTARVPage, kPageCount
  };

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The sessions the window calls; set before FormCreate. Without them a read fails.
  void SetSessions(DeviceSessions* sessions) { sessions_ = sessions; }
  // Start-up: loads the defaults, empties the firmware text, collects the controls.
  void FormCreate();
  // The close without its question (SIGTERM): a session that allows the close is stopped first, one that
  // refuses it (a write) runs to its end; then the window closes.
  void CloseWithoutQuestions();

  // What every part of the program shares.
  Config& Configuration() { return config_; }
  ConsoleLink& Link() { return link_; }
  // One device session at a time; the wizard holds it for a step's device work.
  SessionGuard& Guard() { return guard_; }
  TerminalWindow& Terminal() { return terminal_; }
  FirmwareState& Firmware() { return firmware_; }
  WizardState& Wizard() { return wizard_; }
  int DeviceModel() const { return wizard_.DeviceModel(); }
  void SetDeviceModel(long long model) { wizard_.SetDeviceModel(model); }
  bool ConfigStored() const { return wizard_.ConfigStored; }
  void SetConfigStored() { wizard_.ConfigStored = true; }
  // The own folder with a trailing "/", and the program INI file in it.
  const QString& ProgramFolder() const { return program_folder_; }
  QString IniPath() const { return program_folder_ + "Balvik.ini"; }

  // Puts one parameter value onto its controls (an empty value changes nothing).
  void ConfigToControl(int index, const std::string& value);
  // Copies every collected control into its edit value.
  void ControlsToConfig();
  // Runs the version adaptation on the firmware text and the chosen generation; FirmwareChanged
  // tells the pages that are not the wizard's.
  void ApplyFirmwareVersion();

  // Opens the port with the start page's settings; true when it is open.
  bool OpenComPort();
  // Enables the port-dependent commands by the port state.
  void UpdatePortButtons();
  // A command that starts exchanges: enabled only while the port is open and idle.
  void AddPortCommand(QWidget* command) { port_commands_ << command; }

  // Status bar panels 0..2 and the progress bar in it.
  void SetStatusText(int panel, const QString& text);
  QString StatusPanel(int i) const { return panels_.Text(i); }
  void ShowProgress(int maximum);
  void SetProgress(int position);
  void HideProgress();
  QProgressBar* RbProgressBar1() const { return progress_; }

  // The pages; 5 to 8 are containers whose layout the save, journal, state and signal pages fill.
  QTabWidget* PageControl1() const { return page_control_; }
  QWidget* PageWidget(Page p) const { return pages_[p]; }
  QVBoxLayout* PageLayout(Page p) const;
  StartPage& Start() const { return *start_; }
  CommonPage& Common() const { return *common_; }
  BrokerPage& Broker() const { return *broker_; }
  PortsPage& Ports() const { return *ports_; }
  ContactPage& Contacts() const { return *contacts_; }
  // "Активный профиль" of the save page; the save page puts it into its profile panel.
  RadioGroup* ActiveProfileGrp() const { return active_profile_; }

  QAction* PortOpenBtn() const { return port_open_; }
  QAction* PortCloseBtn() const { return port_close_; }
  QAction* TerminalViewBtn() const { return terminal_view_; }
  QAction* AboutBtn() const { return about_; }
  QAction* ExitBtn() const { return exit_; }
  QPushButton* NextBtn() const { return next_; }
  QPushButton* PredBtn() const { return pred_; }
  QWidget* Panel2() const { return panel2_; }
  QLabel* TypeTarvLabel() const { return type_label_; }
  QLabel* Label17() const { return label17_; }
  // The last flash page, remembered as AboutBtn's Tag.
  int AboutBtnTag() const { return about_tag_; }
  void SetAboutBtnTag(int tag) { about_tag_ = tag; }

  // The wizard's buttons.
  void NextBtnClick();
  void PredBtnClick();

 signals:
  // The version adaptation ran; the pages of the sessions, the journal and the monitors follow it.
  void FirmwareChanged(const FirmwareView& view);
  // "Назад" left a page: the state page stops its periodic refresh.
  void WizardBack();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void BuildToolBar();
  void BuildStatusBar();
  void BuildPages();
  void BuildFormStorage();
  void FormActivate();
  // A close while a session runs: refused with a status that says why, or asked and then done once
  // the stopped session has ended.
  void CloseDuringSession();
  void SessionBusyChanged(bool busy);
  void ShowPage(int page);
  void ShowLabel17();
  // The wizard's buttons as the steps want them; both stay disabled while a session runs.
  void SetNextEnabled(bool enabled);
  void SetPredEnabled(bool enabled);
  // "Далее" or "В начало", caption and accessible name.
  void SetNextCaption(const QString& caption);
  bool Step0();
  void Step0CommonEnd();
  void Step0SignalMonitor();
  void Step2();
  void Step3();
  void Step6();
  void ModelTARVRBClick(int model);
  void StartPageGClientClick();
  void BuildToolPages();
  // The password of the save page, as typed.
  QString PasswdText() const;

  Config config_{};
  FirmwareState firmware_;
  WizardState wizard_;
  ConsoleLink link_;
  SessionGuard guard_{link_};
  TerminalWindow terminal_;
  DeviceSessions* sessions_ = nullptr;
  QString program_folder_;
  qtui::FormStorage form_storage_{"TForm1"};
  platform::ProtectedText protector_{{}};  // the passwords' key in Balvik.key of the own folder
  bool storage_restored_ = false;
  bool next_wanted_ = true;
  bool pred_wanted_ = false;
  bool adapting_ = false;
  bool close_after_session_ = false;
  qint32 com_port_baud_ = 38400;
  int about_tag_ = 0;

  QAction* port_open_ = nullptr;
  QAction* port_close_ = nullptr;
  QAction* terminal_view_ = nullptr;
  QAction* about_ = nullptr;
  QAction* exit_ = nullptr;
  QWidget* panel2_ = nullptr;
  QLabel* type_label_ = nullptr;
  QLabel* label17_ = nullptr;
  QTabWidget* page_control_ = nullptr;
  QWidget* pages_[kPageCount] = {};
  QPushButton* next_ = nullptr;
  QPushButton* pred_ = nullptr;
  qtui::StatusPanels panels_;
  QProgressBar* progress_ = nullptr;
  QVector<QWidget*> port_commands_;

  StartPage* start_ = nullptr;
  CommonPage* common_ = nullptr;
  BrokerPage* broker_ = nullptr;
  PortsPage* ports_ = nullptr;
  ContactPage* contacts_ = nullptr;
  RadioGroup* active_profile_ = nullptr;
  std::unique_ptr<ControlBinding> binding_;
};

}  // namespace tarv::balvik
