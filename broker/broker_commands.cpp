/*
 * Decodes and runs the administrative commands of a client connection. Execute logs the raw bytes
 * when the debug level is above 2 and parses them. It then logs a line with the code and slot, and
 * either hands the command to a reply or device method, which takes over done, or changes a
 * setting in place and calls done itself. Commands that send replies or device frames run as
 * coroutines through Spawn. Spawn calls done when the coroutine ends, normally or by exception.
 * Pause supplies the timed gaps.
 */
#include "broker/broker_commands.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include "broker/broker.h"
#include "broker/device_link.h"
#include "broker/hex_dump.h"
#include "broker/supervision.h"
#include "protocol/broker_command.h"

namespace tarv::broker {

using protocol::BrokerCommandCode;
using std::to_string;

void BrokerCommands::Execute(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data,
                             std::function<void()> done) {
  if (broker_.Debug(2)) broker_.WriteLog("Cmd From:" + HexDump(data, protocol::kCommandSize));
  const auto cmd = protocol::ParseBrokerCommand(data, protocol::kCommandSize);
  // A message that fails to parse still calls done, so the messages the connection holds behind it
  // are released.
  if (!cmd) {
    broker_.WriteLog("Bad sign");
    done();
    return;
  }
  std::string line = "Cmd ";
  // The code is written as one character counted from '0': code 5 gives "Cmd 5", code 10 gives
  // "Cmd :", since ':' follows '9'.
  line += static_cast<char>(0x30 + cmd->code);
  line += " OPC" + to_string(slot);
  const auto code = static_cast<BrokerCommandCode>(cmd->code);
  const std::uint32_t parameter = cmd->parameter;
  // The peer address is added only for the commands that change settings or restart, and for
  // ExStat only when its parameter is 0.
  if (code == BrokerCommandCode::SetDebugLevel || code == BrokerCommandCode::SetCheckHW ||
      code == BrokerCommandCode::RestartServers || (code == BrokerCommandCode::ExStat && parameter == 0))
    line += " IP:" + c.PeerAddress();
  broker_.WriteLog(line);

  // A weak reference, so a reply or device coroutine that outlives the connection does not keep it
  // alive.
  const Conn conn = c.weak_from_this();
  BrokerState& st = broker_.State();
  BrokerSettings& settings = broker_.Settings();
  switch (code) {
    // These cases return without calling done; the called method runs it once its replies and
    // pauses are over.
    case BrokerCommandCode::ListDevices:
      return ListDevices(conn, std::move(done));
    case BrokerCommandCode::ExStat:
      return ExStat(conn, slot, data, parameter, std::move(done));
    case BrokerCommandCode::GetStats:
      return GetStats(conn, std::move(done));
    case BrokerCommandCode::GetCounters:
      return GetCounters(conn, std::move(done));
    case BrokerCommandCode::SyncMeterTime:
      return SyncMeterTime(slot, parameter, std::move(done));
    case BrokerCommandCode::GetRegCounts:
      return GetRegCounts(conn, slot, data, std::move(done));
    case BrokerCommandCode::GetDeviceSerial:
      return GetDeviceSerial(conn, parameter, std::move(done));

    case BrokerCommandCode::SetDebugLevel:
      // The level comes from byte 7 alone, not from the whole parameter.
      SetDebugLevel(data[7]);
      break;
    case BrokerCommandCode::SetCheckHW:
      SetCheckHW(parameter);
      break;
    case BrokerCommandCode::ExportDevices:
      ExportDevices();
      break;
    case BrokerCommandCode::ExportConnections:
      ExportConnections();
      break;
    case BrokerCommandCode::RestartServers: {
      const TcpServer* gprs = broker_.GPRSSrv();
      broker_.WriteLog("****BeforeNA " + to_string(broker_.Devices().size()) + "/" +
                       to_string(gprs ? gprs->ConnectionCount() : 0) + "  GlExCnt=" + to_string(st.GlExCnt));
      broker_.Supervise().RequestRestart(static_cast<std::uint8_t>(protocol::RestartReason::Command));
      break;
    }
    case BrokerCommandCode::DisconnectDevice:
      DisconnectDevice(parameter);
      break;
    case BrokerCommandCode::SetDefaultSlot:
      // The asking connection's slot becomes the default; that is 0 when the connection holds no
      // slot.
      st.DefaultSlot = slot;
      break;
    case BrokerCommandCode::SetLimitExcepts:
      settings.LimitExcepts = parameter;
      broker_.WriteLog("Set LimitExc " + to_string(parameter));
      break;
    case BrokerCommandCode::HaltBroker:
      HaltBroker(parameter);
      break;
    case BrokerCommandCode::SetPeriodTest:
      settings.PeriodTest = parameter;
      broker_.WriteLog("Set PeriodTest " + to_string(parameter));
      break;
    default:
      break;  // codes 0 and above 17
  }
  // Reached by every case that breaks out of the switch, unknown codes included.
  done();
}

void BrokerCommands::SetDebugLevel(std::uint8_t value) {
  // Values 0 to 3 set the level. Any higher value leaves the level as it is and instead clears
  // every device's AwaitReply mark.
  if (value < 4) {
    broker_.Log().SetDebugLevel(value);
    broker_.WriteLog("Set DbgLevel " + to_string(value));
    return;
  }
  broker_.WriteLog("Sbros Busy");
  DeviceMap& devices = broker_.Devices();
  // The IDs are copied first and each one is looked up again before Resume, so an ID that is no
  // longer in the map is skipped.
  std::vector<std::uint32_t> ids;
  ids.reserve(devices.size());
  for (auto& [id, session] : devices) {
    session->AwaitReply = false;
    ids.push_back(id);
  }
  // Frames that waited for a busy device go out now.
  for (const std::uint32_t id : ids)
    if (const auto it = devices.find(id); it != devices.end()) broker_.Relay().Resume(*it->second);
}

void BrokerCommands::SetCheckHW(std::uint32_t parameter) {
  bool& check = broker_.Settings().CheckHW;
  // CheckHW ends up true only when the parameter equals kCheckHWOn and the white list loads; for
  // any other parameter the list is not loaded at all.
  check = parameter == protocol::kCheckHWOn && broker_.LoadWhiteList();
  broker_.WriteLog(check ? "CheckHW=True" : "CheckHW=False");
}

void BrokerCommands::DisconnectDevice(std::uint32_t device_id) {
  // ID 0, an unknown ID and a session without a connection are all ignored without a log line.
  if (device_id == 0) return;
  const auto it = broker_.Devices().find(device_id);
  if (it == broker_.Devices().end() || !it->second->Connection) return;
  broker_.WriteLog("Hand disconnect for " + to_string(device_id));
  broker_.DeviceSide().DropDevice(device_id);
}

void BrokerCommands::HaltBroker(std::uint32_t parameter) {
  // Parameter 0 goes to HardHalt first; otherwise only the delayed path below applies.
  if (parameter == 0) broker_.Supervise().HardHalt("", "HALT: Ручной жесткий перезапуск");
  broker_.WriteLog("HALT: Ручной отложенный жесткий перезапуск", kLogFlush);
  // Above LimitExcepts, so the next pass requests a restart, and above 500, so that restart halts.
  const std::uint64_t raised = std::uint64_t{broker_.Settings().LimitExcepts} + 1000;
  broker_.State().GlExCnt =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(raised, std::numeric_limits<std::uint32_t>::max()));
}

void BrokerCommands::Spawn(asio::awaitable<void> body, std::string failure_line, Done done) {
  asio::co_spawn(broker_.Io(), std::move(body),
                 [this, failure_line = std::move(failure_line), done = std::move(done)](std::exception_ptr e) {
                   // done runs on both outcomes, so a failed command still releases the
                   // connection.
                   if (e && !failure_line.empty()) broker_.WriteLog(failure_line);
                   done();
                 });
}

asio::awaitable<void> BrokerCommands::Pause(int ms) {
  // The timer runs on the coroutine's own executor; a wait that ends with an error throws, and
  // Spawn's handler receives the exception.
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::chrono::milliseconds(ms));
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tarv::broker
