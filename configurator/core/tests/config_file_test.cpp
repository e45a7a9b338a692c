/*
 * Tests saving and loading of configuration files through ConfigFiles against a FakeHost. Each
 * test runs in a fresh temporary folder that is also the host's program folder, so the program INI
 * lands there. Saves are read back as raw bytes, and loads go through scripted file dialogs. The
 * checks cover the exact key layout, foreign keys and sections that must be kept, the model and
 * start-mode radios, the dialog texts, and failed writes.
 */
#include "configurator/core/config_file.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "configurator/core/tests/session_fixture.h"
#include "configurator/formats/param_table.h"
#include "platform/cp1251.h"
#include "platform/qt/core/system_error_text.h"
#include "platform/qt/testing/qt_print.h"
#include "platform/testing/file_size_limit.h"

namespace tarv::balvik {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and a counter keep every test's folder apart.
    dir_ = fs::temp_directory_path() / ("balvik_files_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(dir_);
    // Makes IniPath and the dialogs' start folder point into this test's folder.
    host_.folder = QString::fromStdString(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes the bytes unchanged, so the CP1251 text and CR LF ends reach the loader exactly as
  // given.
  void Write(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
  QString Path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  // Acts like a radio group: every known radio is unchecked, then the named one is checked.
  void Check(const char* radio) {
    for (auto& [name, on] : host_.start_modes) on = false;
    host_.start_modes[radio] = true;
  }

  fs::path dir_;
  ConsoleLink link_;
  // Members are built in declaration order: the host needs link_ and files_ needs the host, so
  // this order must stay.
  testing::FakeHost host_{link_};
  ConfigFiles files_{host_};
  static inline int counter_ = 0;
};

TEST_F(ConfigFileTest, TarvFileByteForByte) {
  // Each value is distinct, so the expected text shows which index lands under which key.
  for (int i = 0; i < kParamCount; ++i) host_.config[i].EditValue = "v" + std::to_string(i);
  // Saved as CP1251 bytes, which the expected text below holds in escaped form.
  host_.config[100].EditValue = "Подвал";
  host_.model = 2;
  Check("rbStartPage_G_BROKER_E_BROKER");
  ASSERT_TRUE(files_.SaveConfigFile(Path("UNIT_1.tarv")));
  // One key per keyword in table order; a SIM-slot key at its slot-1 place with slot 2's value.
  std::string expected = "[DefZn]\r\nreg=2\r\nmode=2\r\nstartmode=rbStartPage_G_BROKER_E_BROKER\r\n";
  for (int i = 0; i < kParamCount; ++i) {
    // Indices 15 to 19 get no key of their own.
    if (i >= 15 && i <= 19) continue;
    // Indices 8 to 12 carry the slot-2 value from i+7; for example, index 8's key is written as
    // "v15".
    const int from = i >= 8 && i <= 12 ? i + 7 : i;
    expected += std::string(ParamNames(i)) + "=" + (i == 100 ? "\xCF\xEE\xE4\xE2\xE0\xEB" : "v" + std::to_string(from)) +
                "\r\n";
  }
  EXPECT_EQ(Read(dir_ / "UNIT_1.tarv"), expected);
  // Saving straight to a path asks nothing.
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());
}

TEST_F(ConfigFileTest, WindowsWrittenFileKeepsWhatItDoesNotKnow) {
  const std::string windows =
      "[TForm1]\r\nNumCom_Value=3\r\n\r\n[DefZn]\r\n; made on Windows\r\nmode=1\r\nExtra=keep me\r\nreg=1\r\n"
      "HARDNUM=555\r\nCOMMENTS=\xD1\xEA\xEB\xE0\xE4\r\nPINCODE=1111\r\n\r\n[Other]\r\nX=1\r\n";
  Write(dir_ / "old.tarv", windows);
  host_.dialogs.ChooseFiles({Path("old.tarv")});
  // Passing true asks for a file first. The tests below show that false loads the program INI
  // without a dialog.
  files_.LoadDefaultBtnClick1(true);
  EXPECT_EQ(host_.dialogs.shown(), QStringList{"open: Выберите файл с конфигурацией TARV"});
  EXPECT_TRUE(host_.dialogs.last_file_dialog().must_exist);
  EXPECT_EQ(host_.dialogs.last_file_dialog().folder, host_.folder);
  EXPECT_EQ(host_.config[0].EditValue, "555");
  // The loaded text is decoded from CP1251 into DeviceValue as well.
  EXPECT_EQ(host_.config[100].DeviceValue, "Склад");
  EXPECT_EQ(host_.config[8].EditValue, "1111");
  EXPECT_EQ(host_.config[15].EditValue, "1111");  // both slots get the one key
  EXPECT_EQ(host_.config[21].EditValue, "");      // a missing key loads empty
  // reg=1 selects model 1, and mode=1 then selects that model's second radio, E_CLIENT.
  EXPECT_EQ(host_.model, 1);
  EXPECT_TRUE(host_.start_modes["rbStartPage_E_CLIENT"]);
  EXPECT_FALSE(host_.start_modes["rbStartPage_E_BROKER"]);
  EXPECT_GT(host_.grid_refreshes, 0);
  // Saved back: the rewritten keys in place, the unknown ones kept, the new ones appended to the section.
  ASSERT_TRUE(files_.SaveConfigFile(Path("old.tarv")));
  const std::string saved = Read(dir_ / "old.tarv");
  // Existing keys are rewritten where they stand; startmode and VER are the first keys the file
  // lacked, appended right after its last [DefZn] key.
  EXPECT_TRUE(saved.starts_with("[TForm1]\r\nNumCom_Value=3\r\n\r\n[DefZn]\r\n; made on Windows\r\nmode=1\r\n"
                                "Extra=keep me\r\nreg=1\r\nHARDNUM=555\r\nCOMMENTS=\xD1\xEA\xEB\xE0\xE4\r\nPINCODE=1111\r\n"
                                "startmode=rbStartPage_E_CLIENT\r\nVER=\r\n"))
      << saved;
  // USB_DEST is the last appended key, and the blank line and the following section come after it
  // unchanged.
  EXPECT_TRUE(saved.ends_with("USB_DEST=\r\n\r\n[Other]\r\nX=1\r\n")) << saved;
}

TEST_F(ConfigFileTest, BlanksQuotesAndLineEndsRoundTrip) {
  // Values with edge blanks are quoted on save. Each CR and each LF becomes one space, so "a\r\nb"
  // comes back as "a  b" and "multi\nline" as "multi line".
  const std::pair<std::string, std::string> cases[] = {
      {" lead", " lead"},         {"trail ", "trail "},   {"\"quoted\"", "\"quoted\""}, {"'single'", "'single'"},
      {"in side", "in side"},     {"a\r\nb", "a  b"},     {"multi\nline", "multi line"}, {"", ""},
  };
  // Each index takes the case at the same position; the file checks below show 20 is BROKER_IP,
  // 100 is COMMENTS and 7 is BALANCE.
  const int indices[] = {20, 38, 54, 66, 100, 7, 103, 22};
  for (std::size_t k = 0; k < std::size(cases); ++k) host_.config[indices[k]].EditValue = cases[k].first;
  ASSERT_TRUE(files_.SaveConfigFile(host_.IniPath()));
  const std::string text = Read(dir_ / "Balvik.ini");
  EXPECT_NE(text.find("\r\nBROKER_IP=\" lead\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nCOMMENTS=in side\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nBALANCE=a  b\r\nPINCODE="), std::string::npos);  // a balance text on one line
  // Clears every value, so whatever the check finds must have come from the file.
  for (auto& p : host_.config) p = {};
  files_.LoadDefaultBtnClick1(false);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(host_.config[indices[k]].EditValue, cases[k].second) << indices[k];
    // The load fills the device value as well as the edit value.
    EXPECT_EQ(host_.config[indices[k]].DeviceValue, cases[k].second) << indices[k];
  }
}

TEST_F(ConfigFileTest, EveryStartModeComesBack) {
  const std::pair<int, const char*> modes[] = {
      {0, "rbStartPage_G_Client"},          {0, "rbStartPage_G_Server"},          {0, "rbStartPage_G_CSD"},
      {1, "rbStartPage_E_BROKER"},          {1, "rbStartPage_E_CLIENT"},          {1, "rbStartPage_E_SERVER"},
      {2, "rbStartPage_G_BROKER_E_CLIENT"}, {2, "rbStartPage_G_SERVER_E_CLIENT"}, {2, "rbStartPage_G_BROKER_E_BROKER"},
      {2, "rbStartPage_G_CSD_E_CLIENT"},    {2, "rbStartPage_E_SERVER_2"},
  };
  for (const auto& [model, radio] : modes) {
    SCOPED_TRACE(radio);
    host_.model = model;
    Check(radio);
    // Set to "3" before each save, so a change to "0" during the load shows.
    host_.config[106].EditValue = "3";
    ASSERT_TRUE(files_.SaveConfigFile(Path("mode.tarv")));
    // Model 0 with G_Client checked is the state the load must change.
    host_.model = 0;
    Check("rbStartPage_G_Client");
    host_.dialogs.ChooseFiles({Path("mode.tarv")});
    files_.LoadDefaultBtnClick1(true);
    EXPECT_EQ(host_.model, model);
    for (const auto& [name, on] : host_.start_modes)
      EXPECT_EQ(on, name == radio || (name == "rbStartPage_G_Client" && model != 0)) << name.toStdString();
    // Only the CSD mode of TARV-5-GE, when it becomes checked, sets CALLGATE to 0.
    EXPECT_EQ(host_.config[106].EditValue, radio == std::string("rbStartPage_G_CSD_E_CLIENT") ? "0" : "3");
  }
}

TEST_F(ConfigFileTest, OldFilesLoadByMode) {
  struct Case {
    const char* text;
    int model;
    QStringList sets;  // the radios the load sets, in order
  };
  const Case cases[] = {
      {"reg=2\r\nmode=2\r\n", 2,
       {"rbStartPage_G_BROKER_E_CLIENT-", "rbStartPage_G_SERVER_E_CLIENT-", "rbStartPage_G_BROKER_E_BROKER+",
        "rbStartPage_G_CSD_E_CLIENT+"}},
      {"reg=0\r\nmode=1\r\nstartmode=rbStartPage_E_SERVER\r\n", 0,  // names no radio of the model: by mode
       {"rbStartPage_G_Client-", "rbStartPage_G_Server+", "rbStartPage_G_CSD-"}},
      {"reg=1\r\nmode=0\r\nstartmode=rbStartPage_E_SERVER\r\n", 1,  // disagrees with mode: by mode
       {"rbStartPage_E_BROKER+", "rbStartPage_E_CLIENT-", "rbStartPage_E_SERVER-"}},
      {"reg=x\r\nmode=y\r\n", 0, {"rbStartPage_G_Client+", "rbStartPage_G_Server-", "rbStartPage_G_CSD-"}},
      {"reg=7\r\nmode=1\r\n", 0, {}},
      {"reg=4294967297\r\nmode=1\r\n", 0, {}},
      {"", 0, {"rbStartPage_G_Client+", "rbStartPage_G_Server-", "rbStartPage_G_CSD-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts from model 1 with an empty radio log, so the log shows only what that one
    // load sets.
    Write(dir_ / "Balvik.ini", std::string("[DefZn]\r\n") + c.text);
    host_.start_mode_log.clear();
    host_.model = 1;
    files_.LoadDefaultBtnClick1(false);
    EXPECT_EQ(host_.model, c.model);
    EXPECT_EQ(host_.start_mode_log, c.sets);
  }
}

TEST_F(ConfigFileTest, SaveButtonsAndTheirDialogs) {
  // The slash shows how the proposed file name replaces characters.
  host_.config[0].EditValue = "12/34";
  // An empty chosen name acts as a cancelled dialog.
  host_.dialogs.ChooseFiles({""});
  files_.SaveDefaultBtnClick(1);
  EXPECT_TRUE(host_.config_stored);  // also when cancelled
  const qtui::FileDialog& d = host_.dialogs.last_file_dialog();
  EXPECT_EQ(d.title, "Введите имя файла для сохранения");
  // The "/" in "12/34" becomes "_".
  EXPECT_EQ(d.file_name, "UNIT_12_34.tarv");
  EXPECT_EQ(d.default_suffix, "tarv");
  EXPECT_EQ(d.filter, "Файл с инфо по TARV (*.tarv)");
  EXPECT_EQ(d.folder, host_.folder);
  // A cancelled save writes no file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
  EXPECT_EQ(ProposedFileName(""), "UNIT_TARV5.tarv");
  // Each control character becomes "_", and an empty serial falls back to TARV5.
  EXPECT_EQ(ProposedFileName("7\x01\n"), "UNIT_7__.tarv");
  // Tag 0: the program INI file, no question.
  host_.dialogs.Clear();
  files_.SaveDefaultBtnClick(0);
  EXPECT_TRUE(host_.dialogs.shown().isEmpty());
  // Tag 0 writes the INI in the program folder.
  EXPECT_NE(Read(dir_ / "Balvik.ini").find("HARDNUM=12/34\r\n"), std::string::npos);
  // The defaults button asks before it fills, and right after a load nothing counts as changed.
  host_.config[0].EditValue = "changed";
  // Declining the question leaves the current values untouched.
  host_.dialogs.Answer({false});
  files_.ExpertDefaultDataBtnClick();
  EXPECT_EQ(host_.config[0].EditValue, "changed");
  host_.dialogs.Answer({true});
  files_.ExpertDefaultDataBtnClick();
  EXPECT_EQ(host_.dialogs.shown(), (QStringList{"question: Заполнить текущие настройки данными по умолчанию?",
                                                "question: Заполнить текущие настройки данными по умолчанию?"}));
  // The filled value is the "12/34" written to the program INI a step earlier.
  EXPECT_EQ(host_.config[0].EditValue, "12/34");
  for (const TConfig& p : host_.config) EXPECT_FALSE(p.Changed());
}

TEST_F(ConfigFileTest, SaveAsIntoAnExistingFileUpdatesItInPlaceWithoutAQuestion) {
  Write(dir_ / "UNIT_77.tarv", "[DefZn]\r\nExtra=keep me\r\nHARDNUM=1\r\n\r\n[Other]\r\nX=1\r\n");
  host_.config[0].EditValue = "77";
  host_.dialogs.ChooseFiles({Path("UNIT_77.tarv")});
  files_.SaveDefaultBtnClick(1);
  // The dialog itself asks nothing before it gives an existing file, and nothing else asks either.
  EXPECT_FALSE(host_.dialogs.last_file_dialog().ask_to_replace);
  EXPECT_EQ(host_.dialogs.shown(), QStringList{"save: Введите имя файла для сохранения"});
  const std::string saved = Read(dir_ / "UNIT_77.tarv");
  // Extra survives and HARDNUM gets the new value in its old place.
  EXPECT_TRUE(saved.starts_with("[DefZn]\r\nExtra=keep me\r\nHARDNUM=77\r\n")) << saved;
  EXPECT_TRUE(saved.ends_with("\r\n[Other]\r\nX=1\r\n")) << saved;
}

TEST_F(ConfigFileTest, FailedSaveKeepsTheOldFile) {
  // The old file is over 300 bytes, so a write limit of 100 bytes must fail before the new text is
  // complete.
  const std::string old = "[DefZn]\r\nreg=1\r\n" + std::string(300, ';') + "\r\n";
  Write(dir_ / "Balvik.ini", old);
  const bool saved = tarv::testing::WithFileSizeLimit(100, [&] { return files_.SaveConfigFile(host_.IniPath()); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(Read(dir_ / "Balvik.ini"), old);
  // Only the old file remains, so the failed save leaves no other file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
  // The error names the first parameter saved, its keyword and the path, followed by the system
  // text for EFBIG.
  EXPECT_EQ(host_.dialogs.shown(), QStringList{"error: Ошибка сохранения параметра Серийный номер\r\nКоманда HARDNUM\r\n" +
                                               Path("Balvik.ini") + ": " + tarv::qtui::SystemErrorText(EFBIG)});
  // An unreadable file loads nothing.
  host_.dialogs.Clear();
  host_.config[0].EditValue = "kept";
  // A folder named like a config file cannot be read as one.
  fs::create_directory(dir_ / "dir.tarv");
  host_.dialogs.ChooseFiles({Path("dir.tarv")});
  files_.LoadDefaultBtnClick1(true);
  EXPECT_EQ(host_.config[0].EditValue, "kept");
  // The open dialog comes first, then the read error.
  ASSERT_EQ(host_.dialogs.shown().size(), 2);
  EXPECT_TRUE(host_.dialogs.shown()[1].startsWith("error: Не могу прочитать файл ")) << host_.dialogs.shown()[1].toStdString();
}

}  // namespace
}  // namespace tarv::balvik
