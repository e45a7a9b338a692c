/*
 * Answers the console commands that belong to sessions and keeps their state between calls. Answer
 * splits a command at its first space into name and argument and handles the flags, the debug
 * level and the counters itself. It then offers the command to Profiles and to Ethernet; an empty
 * result from both means the command is not one of these. Profile commands edit the caller's store
 * in place, and the first call copies that store as the factory values and into all four profiles.
 * Changing profiles or the store, and clearing a counter, need access_open.
 */
#include "emulator/console/console_session_commands.h"

#include <cctype>

namespace tarv::emu {
namespace {

constexpr const char* kEnd = "\r\n";
const char* const kModuleKeywords[] = {"CLIENT_ACTIVE", "SERVER_ACTIVE", "MASK",        "GATEWAY",  "DYNAMIC_IP",
                                       "LOCAL_IP",      "SERVER_PORT",   "REMOTE_PORT", "REMOTE_IP"};

std::string Line(const std::string& text) { return text + kEnd; }

// 1..4, or 0.
int ProfileNumber(const std::string& arg) { return arg.size() == 1 && arg[0] >= '1' && arg[0] <= '4' ? arg[0] - '0' : 0; }

// At most nine digits keeps std::stoi in DEBUG within an int; empty text and signs are refused.
bool IsNumber(const std::string& arg) {
  if (arg.empty() || arg.size() > 9) return false;
  for (char c : arg)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The snapshot is taken once, so later changes to the store reach the profiles only through
// SAVEPROFILE or SAVEPROFILES.
std::optional<std::string> SessionCommands::Answer(const std::string& command, Store& values, bool access_open) {
  if (!started_) {
    started_ = true;
    factory_ = values;
    profiles_.fill(values);
  }
  // "DEBUG 3" gives name DEBUG and arg "3"; "DEBUG " has an argument that is empty, which flag and
  // counter answer with ERROR.
  const std::size_t space = command.find(' ');
  const std::string name = command.substr(0, space);
  const bool has_arg = space != std::string::npos;
  const std::string arg = has_arg ? command.substr(space + 1) : std::string();
  // Only exact upper-case TRUE or FALSE changes the state, and the answer echoes it back.
  const auto flag = [&](bool& state) -> std::string {
    if (!has_arg) return Line(state ? "TRUE" : "FALSE");
    if (arg != "TRUE" && arg != "FALSE") return Line("ERROR");
    state = arg == "TRUE";
    return Line(arg);
  };
  // A counter can only be reset to 0; a wrong value gives ERROR before access is checked, and
  // reading needs no access.
  const auto counter = [&](int& count) -> std::string {
    if (!has_arg) return Line(std::to_string(count));
    if (arg != "0") return Line("ERROR");
    if (!access_open) return Line("ACCESS DENIED");
    count = 0;
    return Line("0");
  };
  if (name == "HANDLEMODE") return flag(handle_mode_);
  if (name == "DEBUG") {
    if (!has_arg) return Line(std::to_string(debug_level_));
    if (!IsNumber(arg)) return Line("ERROR");
    debug_level_ = std::stoi(arg);
    return Line(arg);
  }
  if (name == "REBOOTS") return counter(reboots_);
  if (name == "RECONNECTS") return counter(reconnects_);
  if (name == "ETH_CONTROL") return flag(eth_setup_);
  if (auto a = Profiles(name, arg, values, access_open)) return a;
  return Ethernet(name, arg, has_arg);
}

std::optional<std::string> SessionCommands::Profiles(const std::string& name, const std::string& arg, Store& values,
                                                     bool access) {
  // 0 for anything but a single digit 1 to 4, which the profile commands below answer with ERROR.
  const int n = ProfileNumber(arg);
  const auto guarded = [&](auto&& act) -> std::string { return access ? act() : Line("ACCESS DENIED"); };
  if (name == "ACTIVEPROFILE" && !arg.empty()) {
    if (!n) return Line("ERROR");
    return guarded([&] {
      // The whole store is replaced, then the chosen number is written into it, so
      // CHECKACTIVEPROFILE without an argument finds it.
      values = profiles_[n - 1];
      values["ACTIVEPROFILE"] = arg;
      return Line(arg);
    });
  }
  if (name == "SAVEPROFILE") {
    if (!n) return Line("ERROR");
    return guarded([&] {
      profiles_[n - 1] = values;
      return Line(arg);
    });
  }
  if (name == "SAVEPROFILES" && arg.empty()) return guarded([&] {
      profiles_.fill(values);
      return Line("OK");
    });
  if (name == "CHECKACTIVEPROFILE") {
    // operator[] adds an empty ACTIVEPROFILE entry when there is none, and that reads as BAD.
    const int which = arg.empty() ? ProfileNumber(values["ACTIVEPROFILE"]) : n;
    return Line(which ? "GOOD" : "BAD");
  }
  if (name == "SETDEFAULTVALUES" && arg.empty()) return guarded([&] {
      // The serial number outlives the reset; a store without HARDNUM gains an empty one.
      const std::string serial = values["HARDNUM"];
      values = factory_;
      values["HARDNUM"] = serial;
      return Line("OK");
    });
  return std::nullopt;
}

std::optional<std::string> SessionCommands::Ethernet(const std::string& name, const std::string& arg, bool has_arg) {
  if (name == "ETH_PRESENT" && !has_arg) return Line(eth_present_ ? "TRUE" : "FALSE");
  for (const char* keyword : kModuleKeywords) {
    if (name != keyword) continue;
    // Reading a setting that was never set answers an empty line and adds an empty entry to
    // module_.
    if (!has_arg) return Line(module_[name]);
    // The module takes settings only in its set-up mode.
    if (!eth_present_ || !eth_setup_) return Line("ERROR");
    module_[name] = arg;
    return Line(arg);
  }
  return std::nullopt;
}

// A backslash at the very end stays as it is; an unknown escape keeps its second character, so two
// backslashes give one. \x needs two hex digits; otherwise it yields 'x' and the digits stay
// literal.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
             std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

}  // namespace tarv::emu
