/*
 * Returns a stored display text followed by CR LF for five fixed commands; INETCNFG adds a HARDNUM
 * line holding the serial number it is given.
 */
#include "emulator/console/status_texts.h"

namespace tarv::emu {

std::optional<std::string> StatusTexts::Answer(const std::string& command, const std::string& hardnum) const {
  const std::string* text = command == "REGISTERS"   ? &registers
                            : command == "STATE"     ? &state
                            : command == "STEPS"     ? &steps
                            : command == "WORKTIME"  ? &worktime
                            : command == "MODEMINFO" ? &modeminfo
                                                     : nullptr;
  if (text) return *text + "\r\n";
  if (command == "INETCNFG") return inetcnfg + "\r\nHARDNUM=" + hardnum + "\r\n";
  return std::nullopt;
}

}  // namespace tarv::emu
