// The broker's settings: a file of Name=Value lines with the value names of the Windows registry key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::broker {

struct BrokerSettings {
  std::string LogPath = "/var/log/qor/";  // always ends with '/'
  std::uint32_t MaxGPRS = 100;            // clamped to 15000
  std::uint32_t BasePort = 10000;
  std::uint32_t MaxCC = 2048;
  std::uint32_t DebugLevel = 1;  // at start; the running level is the log's
  bool CheckHW = false;
  std::uint32_t PeriodTest = 3590;  // seconds
  std::uint32_t LimitExcepts = 40;
  // For tests only: every supervision period, delay and age is divided by it.
  std::uint32_t TimeScale = 1;
};

struct SettingsLoad {
  BrokerSettings settings;
  bool file_found = false;
  bool log_path_given = false;  // the file names a LogPath of its own
  std::vector<std::string> warnings;  // malformed lines and values, one text each
};

// $QOR_SETTINGS when set, else /etc/qor/DIRIRadizi.conf.
std::string DefaultSettingsPath();

// A missing value, or a missing file, keeps the default.
SettingsLoad ParseSettings(std::string_view text);
SettingsLoad LoadSettings(const std::string& path);

}  // namespace tarv::broker
