/*
 * Keeps the emulated console's parameter store and turns each command line into its answer. The
 * constructor seeds the store with factory values, two per-slot copies of each SIM keyword and
 * four per-contact copies of each contact keyword, then applies the configured overrides. Answer
 * strips the line end and applies silencing and scripted answers; AnswerCommand then tries the
 * access commands, then the session, flash, journal, status text and modem handlers, and falls
 * back to reading or writing a stored keyword. Slot keywords resolve to the copy of the current
 * SIM slot, and keyword writes other than CURRENTSIMCARD need open access.
 */
#include "emulator/console/console_model.h"

#include <utility>

namespace tarv::emu {
namespace {

constexpr const char* kEnd = "\r\n";

// The store as a new device has it. The SIM keywords exist once per slot.
const std::pair<const char*, const char*> kFactoryValues[] = {
    {"HARDNUM", "100234"}, {"DATE", "01.01.24"}, {"TIME", "12:00:00"}, {"SW1", "FALSE"},
    {"SW2", "TRUE"}, {"HARDWARE_ID", "0"}, {"BALANCE", "Balance 100.00"},
    {"ACTIVESIMCARD", "1"}, {"BROKER_IP", "127.0.0.1"}, {"BROKER_PORT", "6000"},
    {"TEL_NUM", "+70000000000"}, {"STARTTIME", "0"}, {"STOPTIME", "25"}, {"MODEM_DEST", "RS485"},
    {"ETHERNET_DEST", "FREE"}, {"RS232_DEST", "FREE"}, {"RS485_DEST", "MODEM"},
    {"RS232_BAUD", "9600"}, {"RS485_BAUD", "9600"}, {"RS232_CON", "TRUE"}, {"RS485_CON", "FALSE"},
    {"MODEM_CON", "TRUE"}, {"ETHERNET_CON", "FALSE"}, {"DRYSWITCH", "00"}, {"SWITCHMODE", "0"},
    {"SWITCHMASK", "0"}, {"ELOCAL_IP", "192.168.0.102"}, {"EMASK", "255.255.255.0"},
    {"EGATEWAY", "192.168.0.1"}, {"EDYNAMIC_IP", "FALSE"}, {"EREMOTE_IP", "192.168.0.1"},
    {"EREMOTE_PORT", "10001"}, {"INTERNAL_PORT", "0"}, {"CUSDREQ", "FALSE"}, {"TESTSRV", "FALSE"},
    {"DIFFINTIP", "FALSE"}, {"SILENCETIME", "0"}, {"RS485_PARITY", "NONE"},
    {"RS232_PARITY", "NONE"}, {"SCHEDULEMASK", "FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF,FFFFFF"},
    {"COMMENTS", "none"}, {"ACTIVEPROFILE", "1"}, {"BATTERY_ACTIVE", "FALSE"},
    {"BATTERY_MESSAGE", "Battery"}, {"BATTERY_MODE", "0"}, {"BATTERY_TELNUM", "+70000000000"},
    {"CALLGATE", "0"}, {"USB_DEST", "FREE"},
};

// Each is stored twice, as "KEYWORD#1" and "KEYWORD#2"; PINCODE starts as "0000", the rest as
// "slot1" or "slot2".
const char* const kSlotKeywords[] = {"PINCODE", "GPRS_APN", "GPRS_LOGIN", "GPRS_PASSWORD", "CUSD_BALANCE"};

// Stored once per contact as "KEYWORD N", e.g. "PARAM_VAL 3", and that whole string acts as the
// keyword for reads and writes.
const std::pair<const char*, const char*> kContactValues[] = {
    {"PARAM_ACTIVE", "FALSE"}, {"PARAM_TYPE", "D_INP"}, {"PARAM_MODE", "0"},
    {"PARAM_MESSAGE", "Contact"}, {"PARAM_SENDSMS", "FALSE"}, {"PARAM_TELNUM", "+70000000000"},
    {"PARAM_VAL", "0"}, {"PARAM_STATE", "FALSE"}, {"PARAM_PERIOD", "10"}, {"PARAM_MAX", "100"},
    {"PARAM_MIN", "0"}, {"PARAM_LINK", "0"},
};

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

// The initializers read config_ rather than the moved-from parameter; config_ is declared first,
// and flash_ comes before journal_, which is given it.
ConsoleModel::ConsoleModel(ConsoleConfig config)
    : config_(std::move(config)),
      access_open_(config_.password.empty()),
      flash_(config_.page_hex_mode),
      journal_(flash_, config_.journal),
      modem_(config_.csq_levels) {
  for (const auto& [keyword, value] : kFactoryValues) values_[keyword] = value;
  for (const char* keyword : kSlotKeywords)
    for (int slot = 1; slot <= 2; ++slot)
      values_[std::string(keyword) + "#" + std::to_string(slot)] =
          std::string(keyword) == "PINCODE" ? "0000" : "slot" + std::to_string(slot);
  for (const auto& [keyword, value] : kContactValues)
    for (int contact = 1; contact <= 4; ++contact)
      values_[std::string(keyword) + " " + std::to_string(contact)] = value;
  // Overrides go through Stored, so a slot keyword lands in the starting slot's copy and an
  // unknown keyword becomes a new entry.
  for (const auto& [keyword, value] : config_.set_values) Stored(keyword) = value;
}

bool ConsoleModel::IsSlotKeyword(const std::string& keyword) const {
  for (const char* k : kSlotKeywords)
    if (keyword == k) return true;
  return false;
}

// operator[] creates an empty entry for a keyword not yet in the store.
std::string& ConsoleModel::Stored(const std::string& keyword) {
  return values_[IsSlotKeyword(keyword) ? keyword + "#" + std::to_string(sim_slot_) : keyword];
}

std::string ConsoleModel::Value(const std::string& keyword) const {
  const auto it =
      values_.find(IsSlotKeyword(keyword) ? keyword + "#" + std::to_string(sim_slot_) : keyword);
  return it == values_.end() ? std::string() : it->second;
}

std::string ConsoleModel::KeywordOf(const std::string& command) const {
  std::string best;
  const auto consider = [&](const std::string& keyword) {
    // For example "SW1" does not match the command "SW10", and "PARAM_VAL 3 7" resolves to the
    // keyword "PARAM_VAL 3".
    const bool match = command == keyword ||
                       (command.size() > keyword.size() && command.compare(0, keyword.size(), keyword) == 0 &&
                        command[keyword.size()] == ' ');
    if (match && keyword.size() > best.size()) best = keyword;
  };
  // The "#slot" suffix is cut off, so both slot copies give the same keyword.
  for (const auto& [key, value] : values_) consider(key.substr(0, key.find('#')));
  for (const char* keyword : {"VER", "CURRENTSIMCARD"}) consider(keyword);
  return best;
}

std::string ConsoleModel::Answer(std::string command) {
  command = WithoutLineEnd(std::move(command));
  for (const std::string& keyword : config_.silent_on)
    if (command == keyword || command.starts_with(keyword + " ")) return {};
  // Scripted answers match the whole command and are returned unchanged, bypassing the line_end
  // choice.
  if (const auto it = config_.answers.find(command); it != config_.answers.end()) return it->second;
  std::string answer = AnswerCommand(std::move(command));
  if (!config_.line_end && answer.ends_with(kEnd)) answer.resize(answer.size() - 2);
  return answer;
}

std::string ConsoleModel::AnswerCommand(std::string command) {
  if (command == "ACCESSENABLED") return std::string(access_open_ ? "TRUE" : "FALSE") + kEnd;
  if (command.rfind("PASSWORD ", 0) == 0) {
    // The 8th character of the answer tells the configurator whether the password was taken.
    if (config_.password.empty() || command.substr(9) == config_.password) {
      access_open_ = true;
      return std::string("Access Granted") + kEnd;
    }
    return std::string("Access Denied") + kEnd;
  }
  if (command == "VCONSOLE") return config_.vconsole + kEnd;
  // Each handler answers only commands it knows; the first that answers wins, so their order
  // decides overlaps.
  if (auto a = session_.Answer(command, values_, access_open_)) return *a;
  if (auto a = flash_.Answer(command)) return *a;
  if (auto a = journal_.Answer(command, flash_)) return *a;
  if (auto a = config_.texts.Answer(command, Value("HARDNUM"))) return *a;
  if (auto a = modem_.Answer(command)) return *a;
  const std::string keyword = KeywordOf(command);
  if (keyword.empty()) return std::string("ERROR") + kEnd;
  if (command == keyword) {
    if (keyword == "VER") return "TARV-5 GSM V" + config_.version + kEnd;
    if (keyword == "CURRENTSIMCARD") return std::to_string(sim_slot_) + kEnd;
    return Stored(keyword) + kEnd;
  }
  // The value is what follows the keyword and one space: "BROKER_PORT 7000" writes "7000".
  const std::string value = command.substr(keyword.size() + 1);
  // Switching slots needs no access and changes which copy of the slot keywords later reads and
  // writes use.
  if (keyword == "CURRENTSIMCARD") {
    if (value != "1" && value != "2") return std::string("ERROR") + kEnd;
    sim_slot_ = value == "1" ? 1 : 2;
    return value + kEnd;
  }
  if (!access_open_) return std::string("ACCESS DENIED") + kEnd;
  if (keyword == "VER" || keyword == "SW1" || keyword == "SW2" || keyword == "BALANCE" || keyword == "DRYSWITCH")
    return std::string("READ ONLY") + kEnd;
  Stored(keyword) = value;
  // With vconsole "RS232", writing "RS232_DEST MODEM" switches the modem link through.
  if (keyword == config_.vconsole + "_DEST" && value == "MODEM") modem_.SwitchThrough();
  return value + kEnd;
}

}  // namespace tarv::emu
