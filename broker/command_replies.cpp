// The commands that answer on the requester's connection: the device list in parts, statistics,
// counters, registration counts and a device's serial, each followed by its pause.
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <string>

#include "broker/broker.h"
#include "broker/broker_commands.h"
#include "protocol/broker_command.h"

namespace tarv::broker {

using protocol::Bytes;
using std::to_string;

// BuildDeviceListParts splits the entries into parts; Reply waits kListPartPause between parts and
// nothing after the last. Only this command passes a log prefix to Spawn.
void BrokerCommands::ListDevices(Conn c, Done done) {
  std::vector<protocol::DeviceListEntry> entries;
  entries.reserve(broker_.Devices().size());
  for (const auto& [id, session] : broker_.Devices()) entries.push_back({id, session->FactorySerial});
  Spawn(Reply(std::move(c), protocol::BuildDeviceListParts(entries), kListPartPause, 0), "Except: SM1 ",
        std::move(done));
}

void BrokerCommands::GetStats(Conn c, Done done) {
  const BrokerState& st = broker_.State();
  const TcpServer* gprs = broker_.GPRSSrv();
  // The log counts are read at the time of the request; a missing device server counts as 0.
  broker_.WriteLog("**** Cmd5 " + to_string(broker_.Devices().size()) + "/" +
                   to_string(gprs ? gprs->ConnectionCount() : 0) + "  GlExCnt=" + to_string(st.GlExCnt));
  protocol::BrokerStatsReply r;
  r.devices = static_cast<std::uint32_t>(broker_.Devices().size());
  r.max_devices = st.MaxDevices;
  // MaxClients is narrowed to 16 bits in the reply.
  r.max_clients = static_cast<std::uint16_t>(st.MaxClients);
  r.max_devices_time = protocol::LocalUnixTime(st.MaxDevicesTime);
  r.max_clients_time = protocol::LocalUnixTime(st.MaxClientsTime);
  // Clients are counted as occupied slots, not as open connections.
  r.clients = static_cast<std::uint32_t>(broker_.OccupiedSlots());
  r.start_time = st.StartTime;
  Spawn(Reply(std::move(c), {protocol::BuildStatsReply(r)}, 0, kStatsPause), "", std::move(done));
}

void BrokerCommands::GetCounters(Conn c, Done done) {
  const BrokerState& st = broker_.State();
  const TcpServer* opc = broker_.OPCBroker();
  const TcpServer* gprs = broker_.GPRSSrv();
  protocol::BrokerCountersReply r;
  // A missing server counts as 0 connections.
  r.client_connections = static_cast<std::uint32_t>(opc ? opc->ConnectionCount() : 0);
  r.device_connections = static_cast<std::uint32_t>(gprs ? gprs->ConnectionCount() : 0);
  r.devices = static_cast<std::uint32_t>(broker_.Devices().size());
  r.exceptions = st.GlExCnt;
  r.last_restart_time = st.LastRestartTime;
  r.restart_count = st.RestartCount;
  r.restart_reason = st.RestartReason;
  r.limit_excepts = broker_.Settings().LimitExcepts;
  Spawn(Reply(std::move(c), {protocol::BuildCountersReply(r)}, 0, kStatsPause), "", std::move(done));
}

void BrokerCommands::GetRegCounts(Conn c, std::uint8_t slot, const std::uint8_t* data, Done done) {
  const BrokerState& st = broker_.State();
  protocol::RegCountsReply r;
  r.slot = slot;
  // Byte 5 of the request is echoed back, so data must hold at least six bytes.
  r.request_byte5 = data[5];
  // Clamped, not wrapped: 70000 is sent as 65535, not 4464.
  r.since_test = static_cast<std::uint16_t>(std::min<std::uint32_t>(st.RegCountSinceTest, 65535));
  r.total = st.RegCountTotal;
  Spawn(Reply(std::move(c), {protocol::BuildRegCountsReply(r)}, 0, kShortReplyPause), "", std::move(done));
}

void BrokerCommands::GetDeviceSerial(Conn c, std::uint32_t device_id, Done done) {
  protocol::DeviceSerialReply r;
  r.device_id = device_id;
  // DeviceId 0 is never looked up, so its reply always says not found.
  if (device_id != 0) {
    if (const auto it = broker_.Devices().find(device_id); it != broker_.Devices().end()) {
      r.found = true;
      r.factory_serial = it->second->FactorySerial;
    }
  }
  Spawn(Reply(std::move(c), {protocol::BuildDeviceSerialReply(r)}, 0, kShortReplyPause), "", std::move(done));
}

// Each part is sent only while the connection still exists and is connected; otherwise the
// remaining parts are skipped. For example, with three parts, parts 0 and 1 are each followed by
// pause_between and part 2 by pause_after, and a pause of 0 skips the wait.
asio::awaitable<void> BrokerCommands::Reply(Conn c, std::vector<Bytes> parts, int pause_between, int pause_after) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    {
      // The reference from lock is held only inside this block, so it is released before the pause
      // begins.
      const auto conn = c.lock();
      if (!conn || !conn->Connected()) co_return;
      conn->Send(parts[i]);  // a refused reply is not reported
    }
    const int pause = i + 1 < parts.size() ? pause_between : pause_after;
    if (pause > 0) co_await Pause(pause);
  }
}

}  // namespace tarv::broker
