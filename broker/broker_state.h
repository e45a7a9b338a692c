// Run-time state of the broker service: statistics, counters and the times the supervision reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "broker/clock.h"
#include "broker/tcp_server.h"
#include "protocol/local_time.h"

namespace tarv::broker {

struct ClientSlotEntry {
  std::shared_ptr<TcpConnection> Client;  // none when the slot is free
  Tick LastSeen = 0;
};

// ClientSlot 1..254; entry 0 is unused.
using SlotTable = std::array<ClientSlotEntry, 255>;

struct BrokerState {
  std::uint8_t SlotStart = 0;
  std::uint8_t DefaultSlot = 0;
  std::uint32_t MaxDevices = 0;
  protocol::LocalDateTime MaxDevicesTime;
  std::uint32_t MaxClients = 0;
  protocol::LocalDateTime MaxClientsTime;
  std::uint32_t StartTime = 0;  // LocalUnixTime
  std::uint8_t RestartReason = 0;
  std::uint32_t RestartCount = 0;
  std::uint32_t LastRestartTime = 0;  // LocalUnixTime
  Tick LastRestartTick = 0;
  std::uint32_t GlExCnt = 0;
  std::uint32_t RegCountTotal = 0;
  std::uint32_t RegCountSinceTest = 0;
  // Read by the watchdog thread: monotonic ticks.
  std::atomic<Tick> LastIdPacketTick{0};
  std::atomic<Tick> LastClientConnectTick{0};
  std::atomic<Tick> LastCheckEndTick{0};
  Tick LastTestTick = 0;
  std::uint32_t PrevDeviceCount = 1;
  std::atomic<bool> HardHalt{false};
};

}  // namespace tarv::broker
