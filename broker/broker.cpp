/*
 * Builds the broker from its settings and runs its lifecycle. Create logs the start, resets the
 * run state, loads the HW whitelist and creates the four TCP servers before starting supervision.
 * Execute then activates the servers and fails on the first one that is missing or refused. Stop
 * shuts supervision down, deactivates the servers and drops every client slot and device session;
 * the destructor also frees the servers. The client, device, command and supervision parts each
 * hold a reference to this Broker and share its state, log and device map.
 */
#include "broker/broker.h"

#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <string>

#include "broker/broker_commands.h"
#include "broker/client_link.h"
#include "broker/device_link.h"
#include "broker/supervision.h"
#include "platform/error_text.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::FormatDateTime;
using protocol::NowLocal;
using std::to_string;

namespace {

constexpr std::size_t kClientReadSize = 64 * 1024;

}  // namespace

Broker::Broker(asio::io_context& io, BrokerSettings settings)
    : io_(io),
      settings_(std::move(settings)),
      log_(settings_.LogPath, settings_.DebugLevel),
      relay_(io, devices_),
      poll_(io),
      client_link_(std::make_unique<ClientLink>(*this)),
      device_link_(std::make_unique<DeviceLink>(*this)),
      commands_(std::make_unique<BrokerCommands>(*this)),
      supervision_(std::make_unique<Supervision>(*this)) {
  // The hook only posts the flush to io_, so debug output is flushed from the io_context's run
  // loop rather than inside the call that queued it.
  log_.SetDebugPendingHook([this] { asio::post(io_, [this] { log_.FlushDebugOutput(); }); });
}

Broker::~Broker() {
  supervision_->Shutdown();
  FreeServers();
}

// A TimeScale of zero or less counts as 1. Example: 3000 ms with a TimeScale of 10 gives 300.
Tick Broker::Scaled(Tick ms) const {
  const Tick scale = settings_.TimeScale > 0 ? settings_.TimeScale : 1;
  return ms / scale;
}

void Broker::Create() {
  const Tick now = NowTick();
  state_.MaxDevicesTime = state_.MaxClientsTime = NowLocal();
  log_.RotateReportLog();
  log_.RotateLogsIfOverLimit();

  WriteLog(std::string(58, '*'));
  WriteLog(std::string("Версия брокера: ") + kBrokerVersionText);
  WriteLog("Служба запущена: " + FormatDateTime(NowLocal()));
  WriteLog("MaxGPRS: " + to_string(settings_.MaxGPRS));

  state_.StartTime = protocol::LocalUnixTime(NowLocal());
  state_.RestartReason = 0;
  state_.RestartCount = 0;
  state_.LastRestartTime = state_.StartTime;
  state_.LastRestartTick = now;

  // If the whitelist fails to load, the HW check is turned off for this run.
  if (settings_.CheckHW) settings_.CheckHW = LoadWhiteList();
  WriteLog(std::string("Проверка TARV по HW: ") + (settings_.CheckHW ? "ВКЛЮЧЕНА" : "ОТКЛЮЧЕНА"));

  CreateServers();
  state_.LastTestTick = now;
  state_.PrevDeviceCount = 1;
  log_.WriteReportLine("StartBroker: " + FormatDateTime(NowLocal()));
  supervision_->Start();
}

bool Broker::LoadWhiteList() {
  const std::string path = settings_.LogPath + "enabl_hw.txt";
  const int error = white_list_.LoadFile(path);
  if (error == 0) return true;
  WriteLog(error == ENOENT ? "File " + path + " not found!" : "File " + path + ": " + platform::ErrorText(error));
  return false;
}

void Broker::CreateServers() {
  const Tick now = NowTick();
  state_.LastIdPacketTick = now;
  state_.LastClientConnectTick = now;
  state_.LastCheckEndTick = now;
  state_.RegCountTotal = 0;
  state_.RegCountSinceTest = 0;

  struct ServerSetup {
    std::unique_ptr<TcpServer>* server;
    const char* name;
    std::uint32_t offset;
    std::size_t max_connections;
    std::size_t read_size;
    TcpServerEvents& events;
  };
  // Each port is BasePort plus the offset: with BasePort 9000, OPCBroker gets 9002, GPRSSrv 9003,
  // KontactSrv 9004 and LogSrv 9005.
  ServerSetup setups[] = {
      {&opc_broker_, "OPCBroker", 2, 255, kClientReadSize, client_link_->OPCBrokerEvents()},
      {&gprs_srv_, "GPRSSrv", 3, 5000, protocol::kMaxReadBlock, device_link_->GPRSSrvEvents()},
      {&log_srv_, "LogSrv", 5, 5, 256, device_link_->LogSrvEvents()},
      {&kontact_srv_, "KontactSrv", 4, 20, 256, device_link_->KontactSrvEvents()},
  };
  int step = 0;
  for (auto& setup : setups) {
    const std::uint32_t port = settings_.BasePort + setup.offset;
    // A port past 65535 stops creation. The logged step is how many servers were made; the rest
    // stay null, so Execute then fails.
    if (port > 65535) {
      WriteLog("Except Create Servers ErrCode=" + to_string(step));
      break;
    }
    *setup.server = std::make_unique<TcpServer>(io_, poll_, setup.name, static_cast<std::uint16_t>(port),
                                                setup.max_connections, setup.read_size, setup.events);
    ++step;
  }
  supervision_->ServersCreated(now);
}

bool Broker::Execute() {
  struct Order {
    TcpServer* server;
    std::uint32_t offset;
  };
  // Activation order differs from creation order. The first server that is null or fails to
  // activate ends the loop, and later servers stay inactive.
  const Order order[] = {{opc_broker_.get(), 2}, {log_srv_.get(), 5}, {gprs_srv_.get(), 3}, {kontact_srv_.get(), 4}};
  for (const auto& o : order) {
    std::string error;
    if (!o.server || !o.server->Activate(error)) {
      WriteLog("Error сreate srv on port " + to_string(settings_.BasePort + o.offset) +
               ". Порт уже открыт другой программой!");
      return false;
    }
  }
  return true;
}

void Broker::DeactivateServers() {
  for (TcpServer* s : {opc_broker_.get(), kontact_srv_.get(), gprs_srv_.get(), log_srv_.get()})
    if (s) s->Deactivate();
}

void Broker::FreeServers() {
  for (auto* server : {&opc_broker_, &gprs_srv_, &log_srv_, &kontact_srv_}) server->reset();
}

void Broker::DropAllSessions() {
  for (auto& slot : slots_) slot = {};
  client_link_->ForgetAll();
  for (auto& [id, session] : devices_) {
    // Each connection's link to its session is cleared before the session ends and the map is
    // emptied.
    if (session->Connection) session->Connection->link = nullptr;
    DeviceRelay::SessionEnded(*session);
  }
  devices_.clear();
}

void Broker::Stop() {
  supervision_->Shutdown();
  DeactivateServers();
  WriteLog("Выход", kLogFlush);
  DropAllSessions();
  log_.FlushDebugOutput();
}

// _exit skips destructors and atexit handlers, so the log and the debug output are flushed by hand
// first.
void Broker::HardHaltNow() {
  state_.HardHalt = true;
  log_.FlushLog();
  log_.DebugOutput("TerminateProcess");
  log_.FlushDebugOutput();
  ::_exit(1);
}

// Slots are counted from index 1 to kSlotCount; index 0 is never counted.
std::size_t Broker::OccupiedSlots() const {
  std::size_t n = 0;
  for (int i = 1; i <= protocol::kSlotCount; ++i)
    if (slots_[i].Client) ++n;
  return n;
}

}  // namespace tarv::broker
