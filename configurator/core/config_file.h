// A whole device configuration as INI text, the section "DefZn": the remembered defaults in the
// program INI file and the ".tarv" files the user saves and loads.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "configurator/core/session_host.h"
#include "configurator/formats/config.h"
#include "platform/ini_file.h"

namespace tarv::balvik {

inline constexpr char kConfigSection[] = "DefZn";

// The record as the file holds it.
struct ConfigRecord {
  long long reg = 0;       // DeviceModel
  long long mode = 0;      // the start mode within the model, 0..2
  std::string startmode;   // the checked start-mode radio's name (tells apart what "mode" cannot)
  std::array<std::string, kParamCount> values;  // by parameter index; a SIM-slot key holds slot 2's value
};

// Writes the record into ini's "DefZn", keeping every other section and key in place. A line end inside
// a value becomes a blank; a value with a blank at either end or in quotes is quoted so it reads back.
void WriteConfigRecord(platform::IniFile& ini, const ConfigRecord& record);
// Reads "DefZn"; a missing key is the empty value, a "reg" or "mode" that is no number 0.
ConfigRecord ReadConfigRecord(const platform::IniFile& ini);

// "mode" of the checked start-mode radio of model (0 when none is checked or the model is unknown), and
// the radio's name (empty for none).
long long StartModeKey(int model, const std::function<bool(const QString& radio)>& checked);
QString CheckedStartModeRadio(int model, const std::function<bool(const QString& radio)>& checked);
// The start-mode radios a load sets, in order, for the loaded model, mode and startmode.
std::vector<std::pair<QString, bool>> StartModeChecks(long long model, long long mode, const std::string& startmode);

// "UNIT_" + serial number + ".tarv" ("UNIT_TARV5.tarv" without one); "/" and control characters become "_".
QString ProposedFileName(const std::string& hardnum);

// The commands of the save page's file buttons.
class ConfigFiles {
 public:
  explicit ConfigFiles(SessionHost& host) : host_(host) {}

  // Writes the configuration into the file's "DefZn" (created when missing); false when it failed, the old
  // file then stays as it was.
  bool SaveConfigFile(const QString& path);
  // Tag 0: into the program INI file; Tag 1: into a file chosen in the save dialog.
  void SaveDefaultBtnClick(int tag);
  // With a sender: from a file chosen in the open dialog; without: from the program INI file.
  void LoadDefaultBtnClick1(bool with_sender);
  // Asks, then loads the defaults of the program INI file.
  void ExpertDefaultDataBtnClick();

 private:
  void LoadConfigFile(const QString& path);

  SessionHost& host_;
};

}  // namespace tarv::balvik
