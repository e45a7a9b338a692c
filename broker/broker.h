// The broker service: its settings, state, logs, white list, device sessions, client slots and
// the four TCP servers, all served by one event loop.
#pragma once

#include <asio/io_context.hpp>

#include <memory>
#include <string>

#include "broker/broker_log.h"
#include "broker/broker_state.h"
#include "broker/device_relay.h"
#include "broker/device_session.h"
#include "broker/socket_poll.h"
#include "broker/tcp_server.h"
#include "broker/white_list.h"
#include "platform/broker_settings/settings.h"

namespace tarv::broker {

class ClientLink;
class DeviceLink;
class BrokerCommands;
class Supervision;

inline constexpr const char* kServiceName = "QorDIRIRadizi";
inline constexpr const char* kBrokerVersionText = "1.20.10.5";

class Broker {
 public:
  Broker(asio::io_context& io, BrokerSettings settings);
  ~Broker();

  // Start-up: settings in force, start-up log lines, white list, servers created.
  void Create();
  // Starts the servers listening; false (logged) when one cannot.
  bool Execute();
  // The orderly stop: servers stopped, "Выход" written, everything flushed.
  void Stop();
  // Ends the process with exit code 1 after writing the buffered log lines.
  [[noreturn]] void HardHaltNow();

  void CreateServers();
  void DeactivateServers();
  // Frees the four servers with their connections; no connection events follow.
  void FreeServers();
  // Empties the client slots and the device map without any event.
  void DropAllSessions();

  // Durations of the supervision, divided by the test-only TimeScale.
  Tick Scaled(Tick ms) const;

  asio::io_context& Io() { return io_; }
  BrokerSettings& Settings() { return settings_; }
  BrokerLog& Log() { return log_; }
  WhiteList& Whites() { return white_list_; }
  BrokerState& State() { return state_; }
  DeviceMap& Devices() { return devices_; }
  SlotTable& Slots() { return slots_; }
  DeviceRelay& Relay() { return relay_; }
  ClientLink& Clients() { return *client_link_; }
  DeviceLink& DeviceSide() { return *device_link_; }
  BrokerCommands& Commands() { return *commands_; }
  Supervision& Supervise() { return *supervision_; }

  TcpServer* OPCBroker() { return opc_broker_.get(); }
  TcpServer* GPRSSrv() { return gprs_srv_.get(); }
  TcpServer* LogSrv() { return log_srv_.get(); }
  TcpServer* KontactSrv() { return kontact_srv_.get(); }

  void WriteLog(std::string_view message, std::uint8_t level = 0) { log_.WriteLog(message, level); }
  bool Debug(std::uint32_t above) const { return log_.DebugLevel() > above; }
  // Loads the white list from LogPath; logs a missing file. The result is the new CheckHW.
  bool LoadWhiteList();
  std::size_t OccupiedSlots() const;

 private:
  asio::io_context& io_;
  BrokerSettings settings_;
  BrokerLog log_;
  WhiteList white_list_;
  BrokerState state_;
  DeviceMap devices_;
  SlotTable slots_;
  DeviceRelay relay_;
  SocketPoll poll_;
  std::unique_ptr<ClientLink> client_link_;
  std::unique_ptr<DeviceLink> device_link_;
  std::unique_ptr<BrokerCommands> commands_;
  std::unique_ptr<Supervision> supervision_;
  std::unique_ptr<TcpServer> opc_broker_, gprs_srv_, log_srv_, kontact_srv_;
};

}  // namespace tarv::broker
