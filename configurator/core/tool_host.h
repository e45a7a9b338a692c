// What the journal, the monitors, the grid and the SMS texts need of the main window. The window gives
// it; tests give their own.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "configurator/core/console_link.h"
#include "configurator/core/session_guard.h"
#include "configurator/formats/config.h"
#include "platform/qt/core/user_dialogs.h"

namespace tarv::balvik {

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  virtual qtui::UserDialogs& Dialogs() = 0;
  virtual ConsoleLink& Link() = 0;
  virtual SessionGuard& Guard() = 0;
  virtual Config& Values() = 0;
  virtual std::uint16_t FirmwareVersion() = 0;
  virtual std::optional<int> FirmwareGeneration() = 0;
  // The own folder, with a trailing "/".
  virtual QString ProgramFolder() = 0;
  // PasswdEdit as typed.
  virtual QString Password() = 0;
  // The console port passes through to the modem.
  virtual bool ModemPassThrough() = 0;
  // The last flash page (AboutBtn's Tag).
  virtual int FlashPage() = 0;
  virtual void SetFlashPage(int page) = 0;

  // Status panel 1 and the status bar's progress bar.
  virtual void SetStatus(const QString& text) = 0;
  virtual void ShowProgress(int maximum) = 0;  // shown at position 0
  virtual void SetProgress(int position) = 0;
  virtual void HideProgress() = 0;
};

}  // namespace tarv::balvik
