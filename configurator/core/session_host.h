// What the device sessions and the configuration files need of the main window: its values and
// controls, the status bar, the dialogs. The window implements it; tests give their own.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "configurator/formats/config.h"
#include "platform/qt/core/user_dialogs.h"

namespace tarv::balvik {

// The Ethernet module's settings as the controls hold them.
struct EthernetControls {
  bool has_module = false;  // rbTARV5E or rbTARV5GE checked
  int work_mode = -1;       // rgEthernetWorkMode: 0 TCP server, 1 TCP client, 2 broker client; -1 none
  QString mask = "255.255.255.0";
  QString gateway = "192.168.0.1";
  bool dynamic_ip = true;
  QString local_ip = "192.168.0.102";
  int server_port = 10001;  // EREMOTE_S_PORTEdt
  QString remote_ip = "192.168.0.100";
  int remote_port = 10001;  // EREMOTE_PORTEdt
  QString broker_ip = "127.0.0.1";
  int broker_port = 10003;
  QString rs232_dest = "MODEM";  // cbPageRS232DestPort
  QString usb_dest = "RS485";    // cbPageUSBDestPort
};

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  virtual qtui::UserDialogs& Dialogs() = 0;

  // The parameter values, and the firmware version that a read of VER changes through ConfigToControl.
  virtual Config& Values() = 0;
  virtual std::uint16_t FirmwareVersion() = 0;
  virtual void ConfigToControl(int index, const std::string& value) = 0;
  virtual bool RawValuesShown() = 0;  // the grid's ShowModifyRawValuesChk is down
  virtual void RefreshGrid() = 0;

  // Status panel 1 and the status bar's progress bar.
  virtual void SetStatus(const QString& text) = 0;
  virtual void ShowProgress(int maximum) = 0;  // shown at position 0
  virtual void SetProgress(int position) = 0;
  virtual void HideProgress() = 0;

  virtual void SetSlot2Visible(bool visible) = 0;         // tsSlot2
  virtual void SetProfilePanelVisible(bool visible) = 0;  // ProfilePnl
  virtual void SetConfigStored() = 0;
  virtual void SetDateTimeText(const QString& text) = 0;  // DateTimeEdt

  // The serial port of the start page.
  virtual bool OpenComPort() = 0;
  virtual bool PortOpen() = 0;
  virtual QString PortBaudText() = 0;    // BoudrCOM
  virtual QString PortParityText() = 0;  // ParityCOM
  // The list selects index and the open port switches to it at once.
  virtual void FollowPortBaud(int baud_index) = 0;
  virtual void FollowPortParity(int parity_index) = 0;

  // The save page.
  virtual QString Password() = 0;          // PasswdEdit as typed
  virtual bool SaveToAllProfiles() = 0;    // CheckBox1
  virtual int ActiveProfile() = 0;         // ActiveProfileGrp index 0..3, -1 none
  virtual void SelectProfile(int index) = 0;  // with the group's click behaviour

  virtual EthernetControls Ethernet() = 0;

  // The event journal: the write clears its clear-confirmation flag first and, after an all write,
  // runs the journal clear (which asks first).
  virtual void ResetJournalClearConfirmation() = 0;
  virtual void ClearJournalAfterWrite() = 0;

  // The model and the start-mode radios, for the configuration files.
  virtual int DeviceModel() = 0;
  virtual void SetDeviceModel(long long model) = 0;  // anything outside 0..2 gives 0
  virtual void CheckModel(int model) = 0;  // checks rbTARV5G/E/GE with its click behaviour
  virtual bool StartModeChecked(const QString& radio) = 0;
  // Checks or clears a start-mode radio; one that becomes checked runs its click behaviour.
  virtual void SetStartModeChecked(const QString& radio, bool checked) = 0;

  // The program's own folder (where the dialogs start) and its INI file.
  virtual QString ProgramFolder() = 0;
  virtual QString IniPath() = 0;
};

}  // namespace tarv::balvik
