/*
 * Checks how broker settings are read from key=value text, from a file and from a default path.
 * ParseSettings works on text alone and starts from the defaults of a fresh BrokerSettings, which
 * it overwrites one line at a time. It reports each line it cannot use as a warning and keeps the
 * default for that value. LoadSettings adds a flag saying whether the file was found.
 * DefaultSettingsPath picks the file from the QOR_SETTINGS environment variable when that is set
 * and not empty.
 */
#include "platform/broker_settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarv::broker {
namespace {

// The defaults of a fresh BrokerSettings, of empty text and of a missing file all agree. Empty
// text still counts as found, and a missing file gives no warning.
TEST(Settings, DefaultsForEmptyTextAndMissingFile) {
  const BrokerSettings defaults;
  EXPECT_EQ(defaults.LogPath, "/var/log/qor/");
  EXPECT_EQ(defaults.BasePort, 10000u);
  EXPECT_EQ(defaults.DebugLevel, 1u);
  EXPECT_EQ(defaults.PeriodTest, 3590u);
  EXPECT_EQ(defaults.LimitExcepts, 40u);
  EXPECT_FALSE(defaults.CheckHW);

  const SettingsLoad load = ParseSettings("");
  EXPECT_TRUE(load.file_found);
  EXPECT_TRUE(load.warnings.empty());
  EXPECT_EQ(load.settings.MaxGPRS, 100u);
  EXPECT_EQ(load.settings.MaxCC, 2048u);
  EXPECT_EQ(load.settings.TimeScale, 1u);

  const SettingsLoad missing = LoadSettings("/nonexistent/DIRIRadizi.conf");
  EXPECT_FALSE(missing.file_found);
  EXPECT_TRUE(missing.warnings.empty());
  EXPECT_EQ(missing.settings.BasePort, 10000u);
}

TEST(Settings, ReadsEveryValueWithCommentsBlanksAndCrLf) {
  // Names match whatever their case. A lone CR ends a line just as LF and CR LF do, values are
  // trimmed at both ends, and hex is accepted. A nonzero CheckHW reads as true, and LogPath gains
  // a trailing slash. The last three names are accepted without a warning.
  const SettingsLoad load = ParseSettings(
      "# broker\r\n"
      "; registry values\r\n"
      "  logpath = /srv/qor logs \r\n"
      "MAXGPRS=500\r\n"
      "BasePort=20000\r"
      "MaxCC=0x1000\n"
      "DebugLevel=\t2\r\n"
      "\r\n"
      "CheckHW=7\r\n"
      "PeriodTest=60\r\n"
      "LimitExcepts=0\r\n"
      "TimeScale=100\r\n"
      "OPCTCS=1\r\nGPRSTCS=2\r\nSaveStat=whatever\r\n");
  // The message is only built when the check fails, so front() is only read when there is a
  // warning.
  EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
  const BrokerSettings& s = load.settings;
  EXPECT_EQ(s.LogPath, "/srv/qor logs/");
  EXPECT_EQ(s.MaxGPRS, 500u);
  EXPECT_EQ(s.BasePort, 20000u);
  EXPECT_EQ(s.MaxCC, 4096u);
  EXPECT_EQ(s.DebugLevel, 2u);
  EXPECT_TRUE(s.CheckHW);
  EXPECT_EQ(s.PeriodTest, 60u);
  EXPECT_EQ(s.LimitExcepts, 0u);
  EXPECT_EQ(s.TimeScale, 100u);
}

TEST(Settings, ClampsAndKeepsDefaultsOnMalformedValues) {
  struct Case {
    const char* text;
    std::uint32_t max_gprs, base_port, time_scale;
    std::string log_path;
    std::size_t warnings;
  };
  // MaxGPRS above 15000 is clamped without a warning, even at 2^32 - 1, and TimeScale 0 becomes 1.
  // A number that will not parse, an empty value, an unknown name or a line without '=' gives one
  // warning and keeps the default. 0x4E20 reads as 20000.
  const Case cases[] = {
      {"MaxGPRS=20000", 15000, 10000, 1, "/var/log/qor/", 0},
      {"MaxGPRS=15000", 15000, 10000, 1, "/var/log/qor/", 0},
      {"MaxGPRS=4294967295", 15000, 10000, 1, "/var/log/qor/", 0},
      {"BasePort=4294967296", 100, 10000, 1, "/var/log/qor/", 1},  // above 32 bits
      {"BasePort=-1", 100, 10000, 1, "/var/log/qor/", 1},
      {"BasePort=12a", 100, 10000, 1, "/var/log/qor/", 1},
      {"BasePort=", 100, 10000, 1, "/var/log/qor/", 1},
      {"BasePort=0x", 100, 10000, 1, "/var/log/qor/", 1},
      {"BasePort=0x4E20", 100, 20000, 1, "/var/log/qor/", 0},
      {"TimeScale=0", 100, 10000, 1, "/var/log/qor/", 0},
      {"TimeScale=fast", 100, 10000, 1, "/var/log/qor/", 1},
      {"LogPath=/tmp/x/", 100, 10000, 1, "/tmp/x/", 0},
      {"LogPath=", 100, 10000, 1, "/var/log/qor/", 1},
      {"Colour=red", 100, 10000, 1, "/var/log/qor/", 1},
      {"BasePort 20000", 100, 10000, 1, "/var/log/qor/", 1},
  };
  for (const auto& c : cases) {
    const SettingsLoad load = ParseSettings(c.text);
    EXPECT_EQ(load.settings.MaxGPRS, c.max_gprs) << c.text;
    EXPECT_EQ(load.settings.BasePort, c.base_port) << c.text;
    EXPECT_EQ(load.settings.TimeScale, c.time_scale) << c.text;
    EXPECT_EQ(load.settings.LogPath, c.log_path) << c.text;
    EXPECT_EQ(load.warnings.size(), c.warnings) << c.text;
  }
  const SettingsLoad load = ParseSettings("# x\nDebugLevel=2\nColour=red\n");
  ASSERT_EQ(load.warnings.size(), 1u);
  EXPECT_EQ(load.warnings[0], "line 3: unknown name Colour");
  EXPECT_EQ(load.settings.DebugLevel, 2u);
}

TEST(Settings, LoadsFileAndDefaultPath) {
  char path[] = "/tmp/settings_testXXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Written in binary so the CR LF pairs reach the parser unchanged.
  std::ofstream(path, std::ios::binary) << "BasePort=30000\r\nCheckHW=0\r\n";
  const SettingsLoad load = LoadSettings(path);
  EXPECT_TRUE(load.file_found);
  EXPECT_EQ(load.settings.BasePort, 30000u);
  EXPECT_FALSE(load.settings.CheckHW);
  std::remove(path);

  // A directory is not found, but unlike a missing file it gives a warning.
  const SettingsLoad folder = LoadSettings("/tmp");
  EXPECT_FALSE(folder.file_found);
  EXPECT_EQ(folder.warnings.size(), 1u);

  ::setenv("QOR_SETTINGS", "/tmp/other.conf", 1);
  EXPECT_EQ(DefaultSettingsPath(), "/tmp/other.conf");
  ::setenv("QOR_SETTINGS", "", 1);
  // An empty QOR_SETTINGS falls back to the built-in path, just as an unset one does.
  EXPECT_EQ(DefaultSettingsPath(), "/etc/qor/DIRIRadizi.conf");
  ::unsetenv("QOR_SETTINGS");
  EXPECT_EQ(DefaultSettingsPath(), "/etc/qor/DIRIRadizi.conf");
}

}  // namespace
}  // namespace tarv::broker
