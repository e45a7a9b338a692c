// The profile buttons and the factory defaults.
#include "configurator/core/sessions.h"

namespace tarv::balvik {
namespace {

// The range of the progress bar during the wait after FORMAT 0; the time waited so far is scaled
// onto it.
constexpr int kFactoryProgressMax = 2600;

}  // namespace

void Sessions::SelectProfileByReply() {
  // Only a reply of exactly one digit 1..4, without a line end, selects.
  const QByteArray& reply = link_.ReplyText();
  // Example: the reply "3" selects index 2; "3\r\n", "0" or "5" select nothing.
  if (reply.size() == 1 && reply[0] >= '1' && reply[0] <= '4') host_.SelectProfile(reply[0] - '1');
}

void Sessions::LoadProfileBtnClick() {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  // The profile command and the read run whatever the access outcome; the read holds its own
  // nested scope.
  AccessOpen(AccessKind::ProfileLoad);
  // ActiveProfile is 0-based and the device's profiles are 1-based: index 1 sends ACTIVEPROFILE 2,
  // and no selection (-1) sends 0.
  Exec("ACTIVEPROFILE " + std::to_string(host_.ActiveProfile() + 1));
  SelectProfileByReply();
  ReadConfigFromDevice(true);
}

void Sessions::SaveProfileBtnClick() {
  // Refuse: the program cannot close while profiles are being stored.
  SessionGuard::Scope scope(guard_, OnExit::Refuse);
  AccessOpen(AccessKind::ProfileSave);
  if (host_.SaveToAllProfiles()) {
    // Saving to all profiles stores 4 down to 1, then selects the first profile in the group.
    for (const char* command : {"SAVEPROFILE 4", "SAVEPROFILE 3", "SAVEPROFILE 2", "SAVEPROFILE 1"}) Exec(command);
    host_.SelectProfile(0);
    return;
  }
  Exec("SAVEPROFILE " + std::to_string(host_.ActiveProfile() + 1));
  SelectProfileByReply();
}

void Sessions::CheckProfileBtnClick() {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  const std::uint16_t v = host_.FirmwareVersion();
  bool good = true;  // 3.00 to 3.20 are not asked
  // From 321 the selected profile is checked by number, and below 300 without one. The check
  // passes only for an answered reply that is exactly GOOD after trimming.
  if (v >= 321) good = Exec("CHECKACTIVEPROFILE " + std::to_string(host_.ActiveProfile() + 1)) && Reply() == "GOOD";
  else if (v < 300) good = Exec("CHECKACTIVEPROFILE") && Reply() == "GOOD";
  // A stop for the exit shows no box.
  if (guard_.Stopped()) return;
  if (good)
    host_.Dialogs().Information("Текущие настройки прибора корректны!");
  else
    host_.Dialogs().Warning("Текущие настройки прибора содержат неверную информацию!");
}

void Sessions::DefaultBtnClick() {
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  SetFactoryDefaults();
  // The read-back runs even after failed defaults, as long as the port is open.
  ReadDataBtnClick();
}

bool Sessions::FactoryCommand(const std::string& command) {
  if (Exec(command)) return true;
  // Hides the bar that ResetToFactory showed before FORMAT 0, so a failure leaves none behind.
  host_.HideProgress();
  host_.SetStatus("Запись закончилась неудачей");
  host_.Dialogs().Warning("Нет ответа на команду " + QString::fromStdString(command), "Внимание");
  return false;
}

bool Sessions::SetFactoryDefaults() {
  // This outer Stop scope covers the wait. Only ResetToFactory's nested Refuse scope blocks the
  // close, so the exit can cut the 26 s wait but not the commands.
  SessionGuard::Scope scope(guard_, OnExit::Stop);
  if (!ResetToFactory()) return false;
  // The device clears its journal on its own; the exit may cut this wait.
  PumpWithProgress(link_, timing_.factory_wait_ms, kFactoryProgressMax,
                   [&](int position) { host_.SetProgress(position); });
  host_.HideProgress();
  host_.SelectProfile(0);
  host_.SetStatus("Запись завершена");
  return true;
}

bool Sessions::ResetToFactory() {
  // The device is being changed: the program stays open until "FORMAT 0" has been answered.
  SessionGuard::Scope resetting(guard_, OnExit::Refuse);
  host_.SetConfigStored();
  if (!AccessOpen(AccessKind::FactoryDefaults)) return false;
  Exec("DEBUG 0");
  host_.SetStatus("Заводские установки...");
  // Each command must be answered before the next; the first unanswered one stops the defaults and
  // names itself in a warning.
  if (!FactoryCommand("SETDEFAULTVALUES") || !FactoryCommand("SAVEPROFILES")) return false;
  host_.SetStatus("Очистка системного журнала...");
  host_.ShowProgress(kFactoryProgressMax);
  return FactoryCommand("FORMAT 0");
}

}  // namespace tarv::balvik
