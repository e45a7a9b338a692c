// The console's display texts: registers, state, steps, work time, modem and network information.
#pragma once

#include <optional>
#include <string>

namespace tarv::emu {

struct StatusTexts {
  std::string registers = "CONTROL=0005\r\nSTATE=8001\r\nERROR=0000";
  std::string state = "GPRS ACTIVE, BROKER CONNECTED";
  std::string steps = "STEP 12";
  std::string worktime = "86400";
  std::string modeminfo = "SIM800C R14.18\r\nIMEI:861234567890123";
  std::string inetcnfg = "IP=10.20.30.40\r\nGATEWAY=10.20.30.1";

  // The answer to REGISTERS, STATE, STEPS, WORKTIME, MODEMINFO or INETCNFG (which ends with
  // "HARDNUM=" and hardnum); nothing for any other command.
  std::optional<std::string> Answer(const std::string& command, const std::string& hardnum) const;
};

}  // namespace tarv::emu
