// The administrative commands of the client port: 8-byte messages "Qor", code, parameter.
// Replies and their pauses, and the frames a command sends to devices, run as coroutines on the event
// loop: only the connection that asked waits for them.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker/tcp_server.h"
#include "protocol/broker_command.h"
#include "protocol/bytes.h"
#include "protocol/local_time.h"

namespace tarv::broker {

class Broker;
struct DeviceSession;

class BrokerCommands {
 public:
  explicit BrokerCommands(Broker& broker) : broker_(broker) {}

  // The 8 received bytes from the connection in slot (0 when it holds none). done runs once the command,
  // its replies and its pauses are over (at once for most commands); until then the connection's
  // further messages wait.
  void Execute(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::function<void()> done);

  // Pauses after replies, in ms.
  static constexpr int kListPartPause = 400;
  static constexpr int kStatsPause = 400;
  static constexpr int kShortReplyPause = 100;
  static constexpr int kBetweenDevicesPause = protocol::kBetweenDevicesPauseMs;

 private:
  using Done = std::function<void()>;
  using Conn = std::weak_ptr<TcpConnection>;

  // Replies (command_replies.cpp).
  void ListDevices(Conn c, Done done);
  void GetStats(Conn c, Done done);
  void GetCounters(Conn c, Done done);
  void GetRegCounts(Conn c, std::uint8_t slot, const std::uint8_t* data, Done done);
  void GetDeviceSerial(Conn c, std::uint32_t device_id, Done done);
  // Sends the parts one after the other, pause_between ms after each but the last and pause_after ms
  // after the last; stops when the connection has gone.
  asio::awaitable<void> Reply(Conn c, std::vector<protocol::Bytes> parts, int pause_between, int pause_after);

  // Frames to devices (device_requests.cpp).
  enum class DeviceWrite { Written, Refused, Lost };
  void ExStat(Conn c, std::uint8_t slot, const std::uint8_t* data, std::uint32_t device_id, Done done);
  void SyncMeterTime(std::uint8_t slot, std::uint32_t device_id, Done done);
  asio::awaitable<void> ExStatOne(Conn c, std::uint8_t slot, protocol::Bytes command, std::uint32_t device_id);
  using FrameFor = std::function<protocol::Bytes(std::uint32_t device_id)>;
  // A frame of the broker's own to every device in DeviceId order, a pause after each one written; the
  // device's busy mark is set (await_reply) or cleared after the write; failure + index is logged.
  asio::awaitable<void> ToEveryDevice(std::uint8_t slot, FrameFor frame_for, bool await_reply, std::string failure);
  asio::awaitable<void> SyncMeterTimeOne(std::uint32_t device_id, protocol::LocalDateTime time);
  // Hands the frame to the relay with the busy-window wait and resumes once it is written, refused or
  // lost with its session; written runs at the write.
  asio::awaitable<DeviceWrite> SendToDevice(std::uint32_t device_id, protocol::Bytes bytes, std::uint8_t slot,
                                            std::function<void(DeviceSession&)> written);
  // Runs a command's coroutine; a failure logs failure_line (when not empty). done runs when it ends.
  void Spawn(asio::awaitable<void> body, std::string failure_line, Done done);
  static asio::awaitable<void> Pause(int ms);

  // Exports (command_exports.cpp).
  void ExportDevices();
  void ExportConnections();
  void SaveExport(const std::string& path, const std::vector<std::string>& lines);

  void SetDebugLevel(std::uint8_t value);
  void SetCheckHW(std::uint32_t parameter);
  void DisconnectDevice(std::uint32_t device_id);
  void HaltBroker(std::uint32_t parameter);

  Broker& broker_;
};

}  // namespace tarv::broker
