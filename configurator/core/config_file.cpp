/*
 * Saves and loads the "DefZn" configuration record through IniFile. Start-mode radios map to the
 * saved "mode" and "startmode" through kFileStartModes and back. A save gathers the model, the
 * checked radio and each parameter's edited value from the SessionHost, loads the existing file,
 * overwrites the section and writes the file back. A load copies each value into both copies and
 * into its control, sets the model and radios, and refreshes the grid.
 */
#include "configurator/core/config_file.h"

#include "configurator/formats/file_name_part.h"
#include "configurator/formats/param_table.h"
#include "platform/qt/core/system_error_text.h"

namespace tarv::balvik {
namespace {

// The start-mode radios of the three models with their "mode"; a load by "mode" alone sets all but the last
// one of TARV-5-GE, which "mode" cannot name (it saves as 0).
struct FileStartMode {
  // The model index as saved in "reg".
  int model;
  // The radio's object name, saved as "startmode".
  const char* radio;
  int mode;
  // Whether a load that finds no matching "startmode" name may set this radio from "mode".
  bool set_by_mode;
};
// In model 2, both BROKER_E_BROKER and CSD_E_CLIENT save "mode" 2, so only the saved radio name
// tells them apart on loading.
constexpr FileStartMode kFileStartModes[] = {
    {0, "rbStartPage_G_Client", 0, true},
    {0, "rbStartPage_G_Server", 1, true},
    {0, "rbStartPage_G_CSD", 2, true},
    {1, "rbStartPage_E_BROKER", 0, true},
    {1, "rbStartPage_E_CLIENT", 1, true},
    {1, "rbStartPage_E_SERVER", 2, true},
    {2, "rbStartPage_G_BROKER_E_CLIENT", 0, true},
    {2, "rbStartPage_G_SERVER_E_CLIENT", 1, true},
    {2, "rbStartPage_G_BROKER_E_BROKER", 2, true},
    {2, "rbStartPage_G_CSD_E_CLIENT", 2, true},
    {2, "rbStartPage_E_SERVER_2", 0, false},
};

// Table order decides: the first checked radio of the model wins.
const FileStartMode* FirstChecked(int model, const std::function<bool(const QString&)>& checked) {
  for (const FileStartMode& m : kFileStartModes)
    if (m.model == model && checked(m.radio)) return &m;
  return nullptr;
}

// Each CR and each LF becomes a blank of its own, so "a\r\nb" turns into "a  b".
std::string OneLine(std::string value) {
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

}  // namespace

void WriteConfigRecord(platform::IniFile& ini, const ConfigRecord& record) {
  ini.WriteInteger(kConfigSection, "reg", record.reg);
  ini.WriteInteger(kConfigSection, "mode", record.mode);
  ini.WriteExactString(kConfigSection, "startmode", record.startmode);
  for (int i = 0; i < kParamCount; ++i) ini.WriteExactString(kConfigSection, ParamNames(i), OneLine(record.values[i]));
}

ConfigRecord ReadConfigRecord(const platform::IniFile& ini) {
  ConfigRecord r;
  r.reg = ini.ReadInteger(kConfigSection, "reg", 0);
  r.mode = ini.ReadInteger(kConfigSection, "mode", 0);
  r.startmode = ini.ReadString(kConfigSection, "startmode");
  for (int i = 0; i < kParamCount; ++i) r.values[i] = ini.ReadString(kConfigSection, ParamNames(i));
  return r;
}

// A result of 0 means either the model's first radio or nothing checked; "startmode" tells these
// apart.
long long StartModeKey(int model, const std::function<bool(const QString&)>& checked) {
  const FileStartMode* m = FirstChecked(model, checked);
  return m ? m->mode : 0;
}

QString CheckedStartModeRadio(int model, const std::function<bool(const QString&)>& checked) {
  const FileStartMode* m = FirstChecked(model, checked);
  return m ? QString(m->radio) : QString();
}

// The first loop finds the entry whose model, mode and radio name all match the saved ones.
std::vector<std::pair<QString, bool>> StartModeChecks(long long model, long long mode, const std::string& startmode) {
  std::vector<std::pair<QString, bool>> checks;
  const FileStartMode* named = nullptr;
  for (const FileStartMode& m : kFileStartModes)
    if (m.model == model && m.mode == mode && startmode == m.radio) named = &m;
  for (const FileStartMode& m : kFileStartModes) {
    if (m.model != model) continue;
    // With a matched name, every other radio of the model is unchecked and the named one is
    // checked last. Without a match, only the set_by_mode radios get a state, each set to whether
    // its mode equals the saved one. For example, model 2 with mode 2 and an unknown name yields
    // true for both mode-2 radios and leaves E_SERVER_2 untouched.
    if (named) {
      if (&m != named) checks.emplace_back(m.radio, false);
    } else if (m.set_by_mode) {
      checks.emplace_back(m.radio, m.mode == mode);
    }
  }
  if (named) checks.emplace_back(named->radio, true);
  return checks;
}

QString ProposedFileName(const std::string& hardnum) {
  // With no serial number the default name is used; otherwise FileNamePart turns the number into
  // its file-name form.
  if (hardnum.empty()) return "UNIT_TARV5.tarv";
  return QString::fromStdString("UNIT_" + FileNamePart(hardnum) + ".tarv");
}

bool ConfigFiles::SaveConfigFile(const QString& path) {
  platform::IniFile ini;
  const auto checked = [this](const QString& radio) { return host_.StartModeChecked(radio); };
  ConfigRecord record;
  record.reg = host_.DeviceModel();
  record.mode = StartModeKey(host_.DeviceModel(), checked);
  record.startmode = CheckedStartModeRadio(host_.DeviceModel(), checked).toStdString();
  // The edited values are saved, not the values read from the device.
  for (int i = 0; i < kParamCount; ++i) record.values[i] = host_.Values()[i].EditValue;
  // The file is read whole, changed and written back through a rename: a failure leaves it as it was and,
  // as nothing of the parameters got written, names the first one.
  int error = ini.Load(path.toStdString());
  // Nothing is written when the existing file fails to load.
  if (error == 0) {
    WriteConfigRecord(ini, record);
    error = ini.Save(path.toStdString());
  }
  if (error == 0) return true;
  // The message names parameter 0 and ends with the system text of the load or save error code.
  host_.Dialogs().Error(QString("Ошибка сохранения параметра ") + ParamCaptions(0) + "\r\nКоманда " + ParamNames(0) +
                            "\r\n" + path + ": " + qtui::SystemErrorText(error),
                        "Ошибка");
  return false;
}

void ConfigFiles::SaveDefaultBtnClick(int tag) {
  // The configuration is marked as stored before either path runs, even when the save then fails
  // or the dialog is cancelled.
  host_.SetConfigStored();
  if (tag == 0) {
    SaveConfigFile(host_.IniPath());
    return;
  }
  qtui::FileDialog d;
  d.title = "Введите имя файла для сохранения";
  d.folder = host_.ProgramFolder();
  // The proposed name comes from the edited serial-number parameter.
  d.file_name = ProposedFileName(host_.Values()[kHardnumParam].EditValue);
  d.filter = "Файл с инфо по TARV (*.tarv)";
  d.default_suffix = "tarv";
  d.must_exist = false;
  d.ask_to_replace = false;  // an existing file is updated in place
  // An empty path means the dialog was cancelled, and nothing is saved.
  if (const QString path = host_.Dialogs().SaveFileName(d); !path.isEmpty()) SaveConfigFile(path);
}

void ConfigFiles::LoadDefaultBtnClick1(bool with_sender) {
  if (!with_sender) {
    LoadConfigFile(host_.IniPath());
    return;
  }
  qtui::FileDialog d;
  d.title = "Выберите файл с конфигурацией TARV";
  d.folder = host_.ProgramFolder();
  d.filter = "Файл с инфо по TARV (*.tarv)";
  d.default_suffix = "tarv";
  d.must_exist = true;
  if (const QString path = host_.Dialogs().OpenFileName(d); !path.isEmpty()) LoadConfigFile(path);
}

void ConfigFiles::LoadConfigFile(const QString& path) {
  platform::IniFile ini;
  if (const int error = ini.Load(path.toStdString()); error != 0) {
    // An unreadable file is not an empty one: the configuration stays.
    host_.Dialogs().Error("Не могу прочитать файл " + path + ": " + qtui::SystemErrorText(error), "Ошибка");
    host_.RefreshGrid();
    return;
  }
  const ConfigRecord record = ReadConfigRecord(ini);
  for (int i = 0; i < kParamCount; ++i) {
    TConfig& p = host_.Values()[i];
    // Both copies take the loaded value, so after a load the edited and device values agree.
    p.EditValue = p.DeviceValue = record.values[i];
    host_.ConfigToControl(i, record.values[i]);
  }
  // "reg" is passed on whatever its value, but only models 0 to 2 check a model and set start-mode
  // radios.
  host_.SetDeviceModel(record.reg);
  if (record.reg >= 0 && record.reg <= 2) {
    host_.CheckModel(static_cast<int>(record.reg));
    for (const auto& [radio, on] : StartModeChecks(record.reg, record.mode, record.startmode))
      host_.SetStartModeChecked(radio, on);
  }
  host_.RefreshGrid();
}

// The program INI file is loaded only after OK, and the grid is refreshed again after the load's
// own refresh.
void ConfigFiles::ExpertDefaultDataBtnClick() {
  if (!host_.Dialogs().OkCancel("Заполнить текущие настройки данными по умолчанию?")) return;
  LoadDefaultBtnClick1(false);
  host_.RefreshGrid();
}

}  // namespace tarv::balvik
