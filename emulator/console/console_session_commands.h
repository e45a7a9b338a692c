// The console commands around the configurator's sessions: the handling mode, the debug level, the
// restart counters, the four stored profiles, the factory values and the Ethernet module's set-up mode.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

namespace tarv::emu {

class SessionCommands {
 public:
  using Store = std::map<std::string, std::string>;

  explicit SessionCommands(bool eth_present) : eth_present_(eth_present) {}

  // HANDLEMODE, DEBUG, REBOOTS, RECONNECTS, ACTIVEPROFILE n, SAVEPROFILE n, SAVEPROFILES,
  // CHECKACTIVEPROFILE [n], SETDEFAULTVALUES, ETH_CONTROL, ETH_PRESENT and the module's set-up commands;
  // nothing for any other command. values is the device's store; the first call takes it as the factory
  // values and as every profile.
  std::optional<std::string> Answer(const std::string& command, Store& values, bool access_open);

  bool handle_mode() const { return handle_mode_; }
  int debug_level() const { return debug_level_; }
  int reboots() const { return reboots_; }
  int reconnects() const { return reconnects_; }
  bool eth_setup() const { return eth_setup_; }
  // The module's settings taken in set-up mode ("MASK", "LOCAL_IP", ...).
  const Store& module() const { return module_; }
  const Store& profile(int n) const { return profiles_.at(n - 1); }

 private:
  std::optional<std::string> Profiles(const std::string& name, const std::string& arg, Store& values, bool access);
  std::optional<std::string> Ethernet(const std::string& name, const std::string& arg, bool has_arg);

  bool eth_present_;
  bool started_ = false;
  Store factory_;
  std::array<Store, 4> profiles_;
  bool handle_mode_ = false;
  int debug_level_ = 1;
  int reboots_ = 3;
  int reconnects_ = 12;
  bool eth_setup_ = false;
  Store module_;
};

// A scripted answer as the command line gives it: \r, \n, \t, \\ and \xHH stand for their bytes.
std::string Unescaped(const std::string& text);

}  // namespace tarv::emu
