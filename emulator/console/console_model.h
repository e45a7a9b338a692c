// The text console of a TARV-5: its parameter store and its answers to console commands.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "emulator/console/console_session_commands.h"
#include "emulator/console/flash_store.h"
#include "emulator/console/journal_ring.h"
#include "emulator/console/modem_link.h"
#include "emulator/console/status_texts.h"

namespace tarv::emu {

struct ConsoleConfig {
  std::string version = "3.07";  // the firmware version that "VER" reports, as "M.mm"
  std::string password;          // empty: write access is always open
  bool page_hex_mode = false;         // PAGEREAD/PAGEWRITE in hex from the start
  JournalOptions journal;             // the event journal in the flash
  StatusTexts texts;                  // REGISTERS, STATE, STEPS, WORKTIME, MODEMINFO, INETCNFG
  std::vector<int> csq_levels;        // signal levels the modem reports, in turn
  std::string vconsole = "RS232";     // the port the console runs on
  int sim_slot = 1;                   // the SIM slot current at start
  bool eth_present = true;            // what "ETH_PRESENT" reports
  bool line_end = true;               // answers end with CR LF
  std::map<std::string, std::string> answers;  // command -> its exact answer; an empty one: silence
  std::vector<std::pair<std::string, std::string>> set_values;  // keyword -> value in the store at start
  std::vector<std::string> silent_on;  // the commands of these keywords go unanswered
};

class ConsoleModel {
 public:
  explicit ConsoleModel(ConsoleConfig config);

  // The answer to one command (without terminator; a trailing CR LF is dropped): a scripted one as it
  // stands, else one that ends with CR LF unless line_end is off.
  std::string Answer(std::string command);
  const SessionCommands& session() const { return session_; }

  // The stored value of a keyword in the current SIM slot; empty for an unknown keyword.
  std::string Value(const std::string& keyword) const;
  int sim_slot() const { return sim_slot_; }
  bool access_open() const { return access_open_; }
  const FlashStore& flash() const { return flash_; }
  const JournalRing& journal() const { return journal_; }

 private:
  bool IsSlotKeyword(const std::string& keyword) const;
  std::string& Stored(const std::string& keyword);
  // The longest keyword that the command is, or begins with followed by a space; empty for none.
  std::string KeywordOf(const std::string& command) const;
  // The answer before the scripted answers and the line-end choice apply.
  std::string AnswerCommand(std::string command);

  ConsoleConfig config_;
  std::map<std::string, std::string> values_;  // slot keywords are kept as "KEYWORD#slot"
  int sim_slot_ = config_.sim_slot == 2 ? 2 : 1;
  bool access_open_;
  SessionCommands session_{config_.eth_present};
  FlashStore flash_;
  JournalRing journal_;
  ModemLink modem_;
};

}  // namespace tarv::emu
