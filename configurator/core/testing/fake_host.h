// A sessions host that keeps the window's state in plain fields and answers boxes from a script.
#pragma once

#include <QStringList>
#include <algorithm>
#include <map>
#include <string>

#include "configurator/core/console_link.h"
#include "configurator/core/firmware_rules.h"
#include "configurator/core/serial_settings.h"
#include "configurator/core/session_host.h"
#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::balvik::testing {

// Stands in for the window in session tests. The Set, Show and Follow calls only record what they
// are given, and the query calls return plain fields that a test can set.
class FakeHost : public SessionHost {
 public:
  explicit FakeHost(ConsoleLink& link) : link_(link) {}

  qtui::UserDialogs& Dialogs() override { return dialogs; }
  Config& Values() override { return config; }
  std::uint16_t FirmwareVersion() override { return firmware.FirmwareVersion; }
  // Only index 1 has an effect: its value is applied as the firmware text to the firmware field,
  // which FirmwareVersion then reports.
  void ConfigToControl(int index, const std::string& value) override {
    if (index == 1) ApplyFirmwareVersion(value, firmware);  // the firmware text's change
  }
  bool RawValuesShown() override { return raw_values; }
  void RefreshGrid() override { ++grid_refreshes; }
  void SetStatus(const QString& text) override { statuses << text; }
  // A new progress run resets the position but not progress_peak, so the peak covers every run
  // since construction.
  void ShowProgress(int maximum) override {
    progress_max = maximum;
    progress = 0;
    progress_shown = true;
  }
  void SetProgress(int position) override {
    progress = position;
    progress_peak = std::max(progress_peak, position);
  }
  void HideProgress() override { progress_shown = false; }
  void SetSlot2Visible(bool visible) override { slot2_visible = visible; }
  void SetProfilePanelVisible(bool visible) override { profile_panel = visible; }
  void SetConfigStored() override { config_stored = true; }
  void SetDateTimeText(const QString& text) override { date_time = text; }
  // Opens through the real link with this fake's serial field, so a test's port choice goes in
  // serial.
  bool OpenComPort() override { return link_.OpenComPort(serial); }
  bool PortOpen() override { return link_.IsOpen(); }
  QString PortBaudText() override { return QString::number(BaudRateMap[serial.baud_index]); }
  QString PortParityText() override { return kParityNames[serial.parity_index]; }
  // Keeps the fake's settings and the link in step, so PortBaudText reports what the link now
  // uses.
  void FollowPortBaud(int baud_index) override {
    serial.baud_index = baud_index;
    link_.FollowBaudIndex(baud_index);
  }
  void FollowPortParity(int parity_index) override {
    serial.parity_index = parity_index;
    link_.FollowParityIndex(parity_index);
  }
  QString Password() override { return password; }
  bool SaveToAllProfiles() override { return all_profiles; }
  int ActiveProfile() override { return profile; }
  void SelectProfile(int index) override { profile = index; }
  EthernetControls Ethernet() override { return ethernet; }
  void ResetJournalClearConfirmation() override { ++journal_confirmation_resets; }
  void ClearJournalAfterWrite() override { ++journal_clears; }
  int DeviceModel() override { return model; }
  // Values outside 0..2 fall back to 0. For example 7 gives 0, and 4294967297 is range-checked as
  // a long long, so it also gives 0 and does not wrap to 1.
  void SetDeviceModel(long long m) override { model = m >= 0 && m <= 2 ? int(m) : 0; }
  void CheckModel(int m) override { model = m; }
  // operator[] adds an unknown radio as unchecked, so asking about a name also records it in
  // start_modes.
  bool StartModeChecked(const QString& radio) override { return start_modes[radio]; }
  void SetStartModeChecked(const QString& radio, bool checked) override {
    // Only a change from unchecked to checked of the CSD client radio sets CALLGATE (index 106) to
    // "0"; checking it again leaves the value alone.
    if (checked && !start_modes[radio] && radio == "rbStartPage_G_CSD_E_CLIENT") config[106].EditValue = "0";
    start_modes[radio] = checked;
    // Each call is logged as the radio name with "+" for checked or "-" for unchecked, in call
    // order.
    start_mode_log << radio + (checked ? "+" : "-");
  }
  QString ProgramFolder() override { return folder; }
  QString IniPath() override { return folder + "/Balvik.ini"; }

  qtui::ScriptedDialogs dialogs;
  Config config{};
  FirmwareState firmware;
  SerialSettings serial;
  bool raw_values = false;
  int grid_refreshes = 0;
  QStringList statuses;
  int progress_max = 0, progress = 0, progress_peak = 0;
  bool progress_shown = false;
  bool slot2_visible = false, profile_panel = false, config_stored = false;
  QString date_time;
  // The password the host reports until a test changes it.
  QString password = "40917263";
  bool all_profiles = false;
  int profile = 0;
  EthernetControls ethernet;
  int journal_confirmation_resets = 0, journal_clears = 0;
  int model = 0;
  std::map<QString, bool> start_modes;
  QStringList start_mode_log;
  QString folder;

 private:
  // A reference only, so the link must outlive this host.
  ConsoleLink& link_;
};

}  // namespace tarv::balvik::testing
