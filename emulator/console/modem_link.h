// The device's GSM modem as the console reaches it: "modem AT+CSQ", the console port switched through
// to the modem ("<port>_DEST MODEM"), and then the modem's own "AT+CSQ" answers. Signal levels come
// from a script, one per poll, in turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarv::emu {

class ModemLink {
 public:
  // A level below 0 answers without "+CSQ:"; an empty script always gives 17.
  explicit ModemLink(std::vector<int> levels) : levels_(std::move(levels)) {}

  // Nothing for a command that is not the modem's.
  std::optional<std::string> Answer(const std::string& command);
  // The console port's destination became the modem: from now on the modem answers "AT+CSQ".
  void SwitchThrough() { pass_through_ = true; }
  bool pass_through() const { return pass_through_; }

 private:
  int NextLevel();

  std::vector<int> levels_;
  std::size_t next_ = 0;
  bool pass_through_ = false;
};

}  // namespace tarv::emu
