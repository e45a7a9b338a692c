// The device sessions behind the tool buttons and the wizard: read, write, the profile buttons, the
// factory defaults and the Ethernet module set-up, each a sequence of console exchanges.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "configurator/core/console_link.h"
#include "configurator/core/session_access.h"
#include "configurator/core/session_guard.h"
#include "configurator/core/session_host.h"
#include "configurator/core/session_timing.h"

namespace tarv::balvik {

class Sessions {
 public:
  Sessions(ConsoleLink& link, SessionGuard& guard, SessionHost& host, SessionTiming timing = {});

  // Reads all 108 parameters (all) or indices 0 to 6; false when it stopped on a failure.
  bool ReadConfigFromDevice(bool all);
  // Writes the changed parameters, or every writable one (all).
  void WriteConfigToDevice(bool all);

  void ReadDataBtnClick();         // reads all when the port is open
  void ExpertWriteDataBtnClick();  // opens the port when needed, asks, writes

  void LoadProfileBtnClick();
  void SaveProfileBtnClick();
  void CheckProfileBtnClick();

  void DefaultBtnClick();     // factory defaults, then the read-back
  bool SetFactoryDefaults();  // true when every command was answered
  void SaveToVANTORBtnClick();  // the Ethernet module set-up

  SessionTiming& Timing() { return timing_; }

 private:
  // One exchange; true for a complete reply.
  bool Exec(const std::string& command);
  // keyword, one space and value; a value with a character below 0x20 is not sent (false).
  bool ExecValue(const std::string& keyword, const std::string& value);
  // ExecValue of a parameter write: true when the device answered and took the value.
  bool WriteValue(const std::string& keyword, const std::string& value);
  // The write's exchanges up to "HANDLEMODE FALSE": the count of write errors, nothing when the access
  // procedure stopped it.
  std::optional<int> WriteParameters(bool all);
  // The last reply without its surrounding blanks and control characters, as UTF-8.
  std::string Reply() const;
  bool AccessOpen(AccessKind kind);
  void ReadFailed(int index);
  void SelectProfileByReply();
  bool FactoryCommand(const std::string& command);
  // The factory defaults up to the answer to "FORMAT 0"; false when it stopped on a failure.
  bool ResetToFactory();
  void EthernetSetup(const EthernetControls& e);

  ConsoleLink& link_;
  SessionGuard& guard_;
  SessionHost& host_;
  SessionTiming timing_;
};

}  // namespace tarv::balvik
