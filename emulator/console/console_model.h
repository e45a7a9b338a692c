// The text console of a TARV-5: its parameter store and its answers to console commands.
#pragma once

#include <map>
#include <string>

namespace tarv::emu {

struct ConsoleConfig {
  std::string version = "3.07";  // the firmware version that "VER" reports, as "M.mm"
  std::string password;          // empty: write access is always open
};

class ConsoleModel {
 public:
  explicit ConsoleModel(ConsoleConfig config);

  // The answer to one command (without terminator; a trailing CR LF is dropped). Every answer
  // ends with CR LF.
  std::string Answer(std::string command);

  // The stored value of a keyword in the current SIM slot; empty for an unknown keyword.
  std::string Value(const std::string& keyword) const;
  int sim_slot() const { return sim_slot_; }
  bool access_open() const { return access_open_; }

 private:
  bool IsSlotKeyword(const std::string& keyword) const;
  std::string& Stored(const std::string& keyword);
  // The longest keyword that the command is, or begins with followed by a space; empty for none.
  std::string KeywordOf(const std::string& command) const;

  ConsoleConfig config_;
  std::map<std::string, std::string> values_;  // slot keywords are kept as "KEYWORD#slot"
  int sim_slot_ = 1;
  bool access_open_;
};

}  // namespace tarv::emu
