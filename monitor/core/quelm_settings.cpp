/*
 * Reads and writes Quelm's settings: the one-parameter command line, the QorBroker section of an
 * ini file with the IP history and colouring options, the show-only ID list, and the log path from
 * the broker's own settings file. Read clears History before filling it, so reading twice does not
 * repeat entries. Invalid numbers are turned into defaults or bad-line reports rather than errors.
 */
#include "monitor/core/quelm_settings.h"

#include <charconv>

#include "platform/broker_settings/settings.h"
#include "platform/cp1251.h"
#include "platform/text_lines.h"

namespace tarv::quelm {
namespace {

constexpr int kDefaultPort = 10002;

// Every byte up to space counts as a blank, including TAB, CR and NUL.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
  CommandLine line;
  // No parameter, or more than one, leaves no port and no admin flag.
  if (args.size() != 1) return line;
  bool ok = false;
  const int value = args[0].toInt(&ok);
  // "0" and "65535" leave the port unset. "-adm" fails toInt, so it sets only admin.
  if (ok && value >= 1 && value <= 65534) line.port = static_cast<std::uint16_t>(value);
  line.admin = args[0] == "-adm";
  return line;
}

void QuelmSettings::Read(const platform::IniFile& ini) {
  Adm = ini.ReadBool(kSection, "Adm", false);
  IP = QString::fromStdString(ini.ReadString(kSection, "IP", "127.0.0.1"));
  // A port that is no TCP port reads like a value that is no number: the default.
  const long long port = ini.ReadInteger(kSection, "Port", kDefaultPort);
  Port = port >= 1 && port <= 65535 ? static_cast<int>(port) : kDefaultPort;
  History.clear();
  const long long count = ini.ReadInteger(kSection, "Cnt", 0);
  // At most kHistoryKept entries are read, and a zero or negative Cnt reads none. The first empty
  // IPn value ends the history even when Cnt promises more.
  for (long long i = 0; i < std::min<long long>(count, kHistoryKept); ++i) {
    const std::string value = ini.ReadString(kSection, "IP" + std::to_string(i));
    if (value.empty()) break;
    History << QString::fromStdString(value);
  }
  SO = ini.ReadBool(kSection, "SO", false);
  SBal = platform::Utf8ToCp1251(ini.ReadString(kSection, "SBal", "р"));
  KritUr = static_cast<int>(ini.ReadInteger(kSection, "KritUr", 10));
  ColorSelect = ini.ReadBool(kSection, "ColorSelect", true);
}

void QuelmSettings::Write(platform::IniFile& ini) const {
  ini.WriteExactString(kSection, "IP", IP.toStdString());
  // With an empty history, neither Cnt nor any IPn key is written.
  if (!History.isEmpty()) {
    const int count = std::min<int>(static_cast<int>(History.size()), kHistoryKept);
    ini.WriteInteger(kSection, "Cnt", count);
    for (int i = 0; i < count; ++i) ini.WriteExactString(kSection, "IP" + std::to_string(i), History[i].toStdString());
  }
  // Converted back to UTF-8 to match the conversion Read applies.
  ini.WriteExactString(kSection, "SBal", platform::Cp1251ToUtf8(SBal));
  ini.WriteInteger(kSection, "KritUr", KritUr);
  ini.WriteBool(kSection, "ColorSelect", ColorSelect);
}

ShowOnlyList ParseShowOnlyList(std::string_view text) {
  ShowOnlyList list;
  std::size_t number = 0;
  platform::ForEachLine(text, [&](std::string_view raw) {
    const std::string_view line = TrimBlanks(raw);
    ++number;
    std::uint32_t id = 0;
    // The whole trimmed line must be the number: "12a", "-5", "+5" and anything above 4294967295
    // all go to bad_lines.
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (line.empty() || ec != std::errc() || ptr != line.data() + line.size()) {
      list.bad_lines.push_back(number);
    } else if (list.ids.size() < ShowOnlyList::kMaxIds) {
      list.ids.push_back(id);
    } else {
      // Valid IDs after the 256th are only counted, not kept.
      ++list.lines_beyond;
    }
  });
  return list;
}

std::string ReadBrokerLogPath() {
  const broker::SettingsLoad load = broker::LoadSettings(broker::DefaultSettingsPath());
  // Empty unless the file was found and it gave LogPath.
  return load.file_found && load.log_path_given ? load.settings.LogPath : std::string();
}

}  // namespace tarv::quelm
