#include "emulator/console/modem_link.h"

namespace tarv::emu {

int ModemLink::NextLevel() {
  if (levels_.empty()) return 17;
  const int level = levels_[next_ % levels_.size()];
  ++next_;
  return level;
}

std::optional<std::string> ModemLink::Answer(const std::string& command) {
  const auto csq = [&](int level) {
    return level < 0 ? std::string("NO SIGNAL") : "+CSQ: " + std::to_string(level) + ",99";
  };
  if (command == "modem AT+CSQ") return csq(NextLevel()) + "\r\n";
  // Through to the modem the command carries CR LF, which the console already dropped.
  if (pass_through_ && command == "AT+CSQ") return "\r\n" + csq(NextLevel()) + "\r\n\r\nOK\r\n";
  return std::nullopt;
}

}  // namespace tarv::emu
