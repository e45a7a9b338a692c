// The monitor's own files and inputs: .lng, settings, command line, so.txt, tarv.db.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "monitor/core/device_directory.h"
#include "monitor/core/quelm_settings.h"
#include "monitor/core/ui_texts.h"
#include "platform/read_file.h"

namespace tarv::quelm {
namespace {

// Each line has the form number=text. The text keeps everything after the first '=', a later line
// for the same number wins, and a leading zero is accepted. Lines with no number, a space before
// '=', no '=' at all, or a number past the table are skipped, so the defaults stay. LF, CR and
// CRLF all end a line, and reading past the table yields an empty text.
TEST(UiTexts, LngLinesReplaceTheirEntriesAndBadLinesAreSkipped) {
  UiTexts t;
  EXPECT_EQ(t[13], "Брокер не ответил на запрос");
  EXPECT_EQ(t[24], "\"Белый список\"");
  t.ApplyOverrides(
      "7=seven = and more\r\n"
      "67=beyond\r\n"
      "a=letter\r\n"
      "=no number\r\n"
      "8 =blank before\r\n"
      "\r\n"
      "9\r\n"
      "0=zero\n"
      "027=\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\r"  // Windows-1251 "Программа"
      "7=later wins");
  EXPECT_EQ(t[7], "later wins");
  EXPECT_EQ(t[8], "Игнорировать");
  EXPECT_EQ(t[9], "Повторить");
  EXPECT_EQ(t[0], "zero");
  EXPECT_EQ(t[27], "Программа");
  EXPECT_EQ(t[67], "");
}

// Each %s takes the next argument in order, and a %s left without an argument stays as it is.
// Other % markers are never touched, not even inside an argument. A template with no %s ignores
// its arguments.
TEST(UiTexts, TemplatesTakeTheirArgumentsInOrderAndNeverFormat) {
  UiTexts t;
  EXPECT_EQ(t.Format(10, {"5", "text %s %d"}), "TARV-5 5: text %s %d");
  t.ApplyOverrides("10=%s%s%s%n%x %d\r\n20=no markers");
  EXPECT_EQ(t.Format(10, {"1", "2"}), "12%s%n%x %d");
  EXPECT_EQ(t.Format(20, {"x"}), "no markers");
}

// Only a sole argument counts, either a port such as 10050 or 10002 or exactly -adm. Two
// arguments, 0, 65535, a different case or a non-number set nothing.
TEST(CommandLine, OnlyOneParameterCounts) {
  const struct {
    QStringList args;
    std::optional<std::uint16_t> port;
    bool admin;
  } cases[] = {
      {{"10050"}, 10050, false}, {{"10002"}, 10002, false}, {{"-adm"}, std::nullopt, true},
      {{"-adm", "5"}, std::nullopt, false}, {{"0"}, std::nullopt, false}, {{"65535"}, std::nullopt, false},
      {{"-ADM"}, std::nullopt, false}, {{}, std::nullopt, false}, {{"x"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.port, c.port) << c.args.join(' ').toStdString();
    EXPECT_EQ(line.admin, c.admin) << c.args.join(' ').toStdString();
  }
}

TEST(QuelmSettings, DefaultsHistoryAndWhatTheCloseWrites) {
  platform::IniFile ini;
  QuelmSettings s;
  s.Read(ini);
  EXPECT_EQ(s.IP, "127.0.0.1");
  EXPECT_EQ(s.Port, 10002);
  EXPECT_EQ(s.SBal, "\xF0");
  EXPECT_EQ(s.KritUr, 10);
  EXPECT_TRUE(s.ColorSelect);
  EXPECT_FALSE(s.SO);

  // History is read from IP0 up to Cnt but holds at most 10 entries.
  ini.Parse("[QorBroker]\r\nCnt=15\r\nIP0=a\r\nIP1=b\r\nIP2=c\r\nIP3=d\r\nIP4=e\r\nIP5=f\r\nIP6=g\r\nIP7=h\r\n"
            "IP8=i\r\nIP9=j\r\nIP10=k\r\nAdm=1\r\nSO=1\r\nPort=10050\r\n");
  s.Read(ini);
  EXPECT_EQ(s.History.size(), 10);
  EXPECT_TRUE(s.Adm);
  EXPECT_EQ(s.Port, 10050);
  // 70000, 0 and -1 each fall back to port 10002.
  for (const char* bad : {"70000", "0", "-1"}) {
    ini.Parse(std::string("[QorBroker]\r\nPort=") + bad + "\r\n");
    s.Read(ini);
    EXPECT_EQ(s.Port, 10002) << bad;
  }
  // Reading stops at the first empty entry, so IP2 is never reached.
  ini.Parse("[QorBroker]\r\nCnt=3\r\nIP0=a\r\nIP1=\r\nIP2=c\r\n");
  s.Read(ini);
  EXPECT_EQ(s.History, QStringList{"a"});

  // Write keeps keys it does not own, such as Adm, SO and the stale IP11. It appends IP, Cnt, the
  // first 10 of the 12 history entries, SBal, KritUr and ColorSelect as 0 or 1, and writes no
  // Port.
  s.History.clear();
  for (int i = 0; i < 12; ++i) s.History << QString("10.0.0.%1").arg(i);
  s.IP = "10.1.1.1";
  s.SBal = "\xF0\xF3\xE1";  // "руб"
  s.KritUr = 7;
  s.ColorSelect = false;
  platform::IniFile out;
  out.Parse("[QorBroker]\r\nAdm=1\r\nSO=1\r\nIP11=old\r\n");
  s.Write(out);
  std::string expected = "[QorBroker]\r\nAdm=1\r\nSO=1\r\nIP11=old\r\nIP=10.1.1.1\r\nCnt=10\r\n";
  for (int i = 0; i < 10; ++i) expected += "IP" + std::to_string(i) + "=10.0.0." + std::to_string(i) + "\r\n";
  expected += "SBal=\xF0\xF3\xE1\r\nKritUr=7\r\nColorSelect=0\r\n";
  EXPECT_EQ(out.Serialize(), expected);
}

TEST(ShowOnlyList, BadLinesAreNamedAndTheTableNeverOverflows) {
  const ShowOnlyList list = ParseShowOnlyList(" 5\r\n\r\nseven\r\n9\t\r\n4294967295\r\n4294967296\r\n");
  EXPECT_EQ(list.ids, (std::vector<std::uint32_t>{5, 9, 4294967295u}));
  EXPECT_EQ(list.bad_lines, (std::vector<std::size_t>{2, 3, 6}));
  std::string many;
  for (int i = 1; i <= 300; ++i) many += std::to_string(i) + "\n";
  const ShowOnlyList big = ParseShowOnlyList(many);
  EXPECT_EQ(big.ids.size(), ShowOnlyList::kMaxIds);
  EXPECT_EQ(big.ids.back(), 256u);
  EXPECT_EQ(big.lines_beyond, 44u);
}

// The environment variable names a settings file inside the test's own temporary dir. setenv
// changes the whole process, hence the unsetenv at the end. ReadBrokerLogPath only reads: a
// missing file is not created, a file without LogPath gives an empty path, and a LogPath comes
// back with '/' appended. Each ofstream truncates, so each write replaces the earlier text.
TEST(ReadBrokerLogPath, DorvelsSettingsFileReadOnly) {
  const QTemporaryDir dir;  // the test's own: suites of other builds may run beside it
  const std::string conf = dir.path().toStdString() + "/DIRIRadizi.conf";
  setenv("QOR_SETTINGS", conf.c_str(), 1);
  EXPECT_EQ(ReadBrokerLogPath(), "");
  EXPECT_FALSE(std::filesystem::exists(conf));  // never created
  std::ofstream(conf) << "BasePort=10000\n";
  EXPECT_EQ(ReadBrokerLogPath(), "");  // no value of its own: not Dorvel's default
  std::ofstream(conf) << "LogPath=/srv/qor\n";
  EXPECT_EQ(ReadBrokerLogPath(), "/srv/qor/");  // with the '/' Dorvel adds
  unsetenv("QOR_SETTINGS");
}

// A line has the form id|serial|address, and the address keeps any later bars. One field or an
// empty line gives an all-zero entry. Two fields keep the id, give serial 0 and drop the second
// field. Ids or serials that are not numbers become 0, but the address survives. FirstIndexOf(0)
// finds the entry made from 777, and parsing an empty text leaves no entries.
TEST(DeviceDirectory, ReadsEveryLineShape) {
  DeviceDirectory d;
  d.Parse("123456789|55|ул. Ленина\r\n"
          "12|34|addr|with bar\r\n"
          "1001|1234|Склад\r\n"
          "12|34|abc|d\r\n"
          "777\r\n"
          "\r\n"
          "15|16\r\n"
          "x|y|after bad numbers\r\n"
          "4294967295|4294967295|max\r\n"
          "20|" + std::string(200, 'a') + "\r\n");
  const std::vector<DirectoryEntry> expected = {
      {123456789, 55, "ул. Ленина"}, {12, 34, "addr|with bar"}, {1001, 1234, "Склад"}, {12, 34, "abc|d"}, {0, 0, ""}, {0, 0, ""}, {15, 0, ""},
      {0, 0, "after bad numbers"}, {4294967295u, 4294967295u, "max"}, {20, 0, ""},
  };
  EXPECT_EQ(d.Entries(), expected);
  EXPECT_EQ(d.FirstIndexOf(0), 4);
  d.Parse("20|1|" + std::string(200, 'a') + "\r\n");
  // An address longer than kAddressMax is cut to that length.
  EXPECT_EQ(d.Entry(0).Address.size(), DirectoryEntry::kAddressMax);
  d.Parse("");
  EXPECT_EQ(d.Count(), 0u);
}

// Loading a missing file returns 0 and leaves the directory empty. Update changes the serial and
// address of entry 0, and entries sharing id 5 are kept apart. Save writes one CRLF-ended line per
// entry, with the 200-byte address coming out as 150 bytes, and loading the file back yields equal
// entries.
TEST(DeviceDirectory, SavesEveryEntryAndReadsItBack) {
  const QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/tarv.db";
  DeviceDirectory d;
  EXPECT_EQ(d.Load(path), 0);
  EXPECT_EQ(d.Count(), 0u);
  d.Append({5, 0, "\xC0\xE4\xF0\xE5\xF1"});
  d.Append({7, 4000000000u, std::string(200, 'b')});
  d.Append({5, 1, "second of 5"});
  d.Update(0, 99, "new");
  ASSERT_EQ(d.Save(path), 0);
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(path, bytes), 0);
  EXPECT_EQ(bytes, "5|99|new\r\n7|4000000000|" + std::string(150, 'b') + "\r\n5|1|second of 5\r\n");
  DeviceDirectory back;
  ASSERT_EQ(back.Load(path), 0);
  EXPECT_EQ(back.Entries(), d.Entries());
  EXPECT_EQ(back.FirstIndexOf(5), 0);
}

}  // namespace
}  // namespace tarv::quelm
