// A registered device and the map of all of them, in ascending DeviceId order.
#pragma once

#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "broker/clock.h"
#include "broker/device_frames.h"
#include "broker/tcp_server.h"

namespace tarv::broker {

struct DeviceSession;

// A frame for a device that waits while the device is busy with another client's frame.
struct DeviceSend {
  std::vector<std::uint8_t> bytes;
  std::uint8_t slot = 0;
  // After the write; written is false when the connection refused the bytes.
  std::function<void(DeviceSession&, bool written)> done;
  // The session ended before the frame could be written.
  std::function<void()> lost;
};

struct DeviceSession {
  std::uint32_t DeviceId = 0;
  std::uint32_t FactorySerial = 0;
  Tick LastActivity = 0;
  std::shared_ptr<TcpConnection> Connection;
  Tick LastSend = 0;
  bool AwaitReply = false;
  std::uint8_t LastSlot = 0;
  DeviceStream Part;
  // Gives up an unfinished frame whose rest does not come.
  std::unique_ptr<asio::steady_timer> PartTimer;
  std::vector<DeviceSend> Waiting;
  std::unique_ptr<asio::steady_timer> BusyTimer;
};

using DeviceMap = std::map<std::uint32_t, std::unique_ptr<DeviceSession>>;

inline DeviceSession* SessionOf(const TcpConnection& c) { return static_cast<DeviceSession*>(c.link); }

}  // namespace tarv::broker
