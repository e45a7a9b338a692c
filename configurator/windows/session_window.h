// The sessions and the configuration files on the main window: the save page with its buttons, the
// Ethernet module's button, and the window's controls as the sessions' host.
#pragma once

#include "configurator/core/config_file.h"
#include "configurator/core/device_sessions.h"
#include "configurator/core/session_host.h"
#include "configurator/core/sessions.h"
#include "configurator/windows/main_window.h"
#include "configurator/windows/save_page.h"
#include "platform/qt/installed_dialogs.h"

class QToolButton;

namespace tarv::balvik {

class JournalPage;
class SavePageTools;

// Serves as the window's DeviceSessions by forwarding to Sessions and ConfigFiles, and as the
// SessionHost by reading and setting the window's controls. w_ is a reference, so the window must
// outlive this object.
class WindowSessions : public DeviceSessions, public SessionHost {
 public:
  // Builds the save page into the window's page 5 and the Ethernet module's button into the ports page.
  explicit WindowSessions(MainWindow& window, SessionTiming timing = {});

  // The three DeviceSessions entries forward unchanged, except that LoadDefaultBtnClick1 here
  // passes false while the save page button passes true.
  bool ReadConfigFromDevice(bool all) override { return sessions_.ReadConfigFromDevice(all); }
  void ExpertWriteDataBtnClick() override { sessions_.ExpertWriteDataBtnClick(); }
  void LoadDefaultBtnClick1() override { files_.LoadDefaultBtnClick1(false); }

  Sessions& Core() { return sessions_; }
  ConfigFiles& Files() { return files_; }
  SavePage& Page() { return *page_; }
  QPushButton* SaveToVANTORBtn() const { return save_to_vantor_; }

  // Returns the shared qtui dialogs rather than a per-window set.
  qtui::UserDialogs& Dialogs() override { return qtui::Dialogs(); }
  // The window's configuration is returned by reference, so what a session stores lands in the
  // window's own values.
  Config& Values() override { return w_.Configuration(); }
  std::uint16_t FirmwareVersion() override { return w_.Firmware().FirmwareVersion; }
  void ConfigToControl(int index, const std::string& value) override { w_.ConfigToControl(index, value); }
  bool RawValuesShown() override;
  void RefreshGrid() override;
  // Status text always goes to status field 1.
  void SetStatus(const QString& text) override { w_.SetStatusText(1, text); }
  void ShowProgress(int maximum) override { w_.ShowProgress(maximum); }
  void SetProgress(int position) override { w_.SetProgress(position); }
  void HideProgress() override { w_.HideProgress(); }
  void SetSlot2Visible(bool visible) override;
  // Profile panel visibility is set both here, by the sessions, and by the window's
  // FirmwareChanged signal in Connect.
  void SetProfilePanelVisible(bool visible) override { page_->ProfilePnl->setVisible(visible); }
  void SetConfigStored() override { w_.SetConfigStored(); }
  void SetDateTimeText(const QString& text) override;
  bool OpenComPort() override { return w_.OpenComPort(); }
  bool PortOpen() override { return w_.Link().IsOpen(); }
  QString PortBaudText() override;
  QString PortParityText() override;
  void FollowPortBaud(int baud_index) override;
  void FollowPortParity(int parity_index) override;
  // The password is read from PasswdEdit on each call and is not stored here.
  QString Password() override { return page_->PasswdEdit->text(); }
  // CheckBox1 decides whether a save goes to all profiles.
  bool SaveToAllProfiles() override { return page_->CheckBox1->isChecked(); }
  int ActiveProfile() override;
  void SelectProfile(int index) override;
  EthernetControls Ethernet() override;
  void ResetJournalClearConfirmation() override;
  void ClearJournalAfterWrite() override;
  int DeviceModel() override { return w_.DeviceModel(); }
  void SetDeviceModel(long long model) override { w_.SetDeviceModel(model); }
  void CheckModel(int model) override;
  bool StartModeChecked(const QString& radio) override;
  void SetStartModeChecked(const QString& radio, bool checked) override;
  QString ProgramFolder() override { return w_.ProgramFolder(); }
  QString IniPath() override { return w_.IniPath(); }

 private:
  void Connect();
  void UpdateCommands();
  JournalPage* Journal() const;
  SavePageTools* Grid() const;

  // w_ is declared first, so it is initialized before sessions_ and files_, whose constructors
  // take the window's link and guard.
  MainWindow& w_;
  Sessions sessions_;
  ConfigFiles files_;
  // Owned through its Qt parent, the window's page 5 widget.
  SavePage* page_ = nullptr;
  QPushButton* save_to_vantor_ = nullptr;
};

}  // namespace tarv::balvik
