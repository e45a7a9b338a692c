// Registers the broker as a systemd service and removes it again.
#pragma once

#include <string>

namespace tarv::broker {

struct ServiceUnitResult {
  bool ok = false;
  std::string message;
};

// $DORVEL_UNIT_DIR when set, else /etc/systemd/system.
std::string UnitFolder();
std::string UnitFileText(const std::string& executable, const std::string& settings_path);

// Writes <unit folder>/QorDIRIRadizi.service; in the system folder systemd is told too.
ServiceUnitResult InstallService(const std::string& executable, const std::string& settings_path);
ServiceUnitResult UninstallService();

}  // namespace tarv::broker
