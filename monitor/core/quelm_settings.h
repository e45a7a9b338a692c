// Quelm's settings: the "QorBroker" section of Quelm.ini, the command line, the show-only list so.txt and
// the broker's folder from Dorvel's settings file.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace tarv::quelm {

// Only a command line of exactly one parameter counts: a port from 1 to 65534, or "-adm".
struct CommandLine {
  std::optional<std::uint16_t> port;
  bool admin = false;
};
CommandLine ParseCommandLine(const QStringList& args);

struct QuelmSettings {
  static constexpr int kHistoryKept = 10;
  static constexpr const char* kSection = "QorBroker";

  bool Adm = false;
  QString IP = "127.0.0.1";
  int Port = 10002;
  QStringList History;
  bool SO = false;
  std::string SBal = "\xF0";  // Windows-1251
  int KritUr = 10;
  bool ColorSelect = true;

  void Read(const platform::IniFile& ini);
  // What the close writes: IP, the history, SBal, KritUr and ColorSelect; never Adm, Port or SO.
  void Write(platform::IniFile& ini) const;
};

// so.txt: one device ID a line. The table holds 256; lines that are empty, no number or beyond the
// table are skipped and named in bad_lines (numbers from 1).
struct ShowOnlyList {
  static constexpr std::size_t kMaxIds = 256;
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> bad_lines;
  std::size_t lines_beyond = 0;
};
ShowOnlyList ParseShowOnlyList(std::string_view text);

// LogPath of Dorvel's settings file ($QOR_SETTINGS, else /etc/qor/DIRIRadizi.conf), read only, with the
// '/' that Dorvel adds; empty when the file or the value is missing.
std::string ReadBrokerLogPath();

}  // namespace tarv::quelm
