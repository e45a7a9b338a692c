#include "broker/broker_commands.h"

#include <string>

#include "broker/broker.h"
#include "broker/hex_dump.h"
#include "broker/protocol/broker_command.h"

namespace tarv::broker {

using protocol::BrokerCommandCode;
using std::to_string;

void BrokerCommands::Execute(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data,
                             std::function<void()> done) {
  if (broker_.Debug(2)) broker_.WriteLog("Cmd From:" + HexDump(data, protocol::kCommandSize));
  const auto cmd = protocol::ParseBrokerCommand(data, protocol::kCommandSize);
  if (!cmd) {
    broker_.WriteLog("Bad sign");
    done();
    return;
  }
  std::string line = "Cmd ";
  line += static_cast<char>(0x30 + cmd->code);
  line += " OPC" + to_string(slot);
  const auto code = static_cast<BrokerCommandCode>(cmd->code);
  if (code == BrokerCommandCode::SetDebugLevel || code == BrokerCommandCode::SetCheckHW ||
      code == BrokerCommandCode::RestartServers || (code == BrokerCommandCode::ExStat && cmd->parameter == 0))
    line += " IP:" + c.PeerAddress();
  broker_.WriteLog(line);
  done();
}

}  // namespace tarv::broker
