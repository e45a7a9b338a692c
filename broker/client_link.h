// The client port (OPCBroker): client slots, message borders, the relay of frames to devices and the
// NotFoundFrame; 8-byte messages go to the broker commands. While a command of a connection runs
// (its replies and pauses), that connection's further messages wait; other connections go on.
#pragma once

#include <asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "broker/client_stream.h"
#include "broker/tcp_server.h"

namespace tarv::broker {

class Broker;
struct DeviceSession;

class ClientLink : private TcpServerEvents {
 public:
  explicit ClientLink(Broker& broker) : broker_(broker) {}

  TcpServerEvents& OPCBrokerEvents() { return *this; }
  // The connections went away without removal events (a soft restart): forget what was kept for them.
  void ForgetAll() { states_.clear(); }

  // An incomplete message that nothing completes within this time is handled as it stands.
  static constexpr int kMessageCompletionMs = 1000;
  // Messages a connection may have waiting while its command runs; further ones are dropped.
  static constexpr std::size_t kMaxHeldMessages = 256;

 private:
  void ClientActive(TcpConnection& c) override { OPCBrokerClientActive(c); }
  void DataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size) override {
    OPCBrokerDataAvailable(c, data, size);
  }
  void ClientRemoved(TcpConnection& c) override { OPCBrokerClientRemoved(c); }
  void OPCBrokerClientActive(TcpConnection& c);
  void OPCBrokerClientRemoved(TcpConnection& c);
  void OPCBrokerDataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  void ArmCompletionTimer(TcpConnection& c);
  void HandleMessage(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size);
  void Dispatch(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size);
  void CommandDone(TcpConnection& c);
  void ForgetIfIdle(TcpConnection& c);
  void FramePath(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::size_t size);
  // After a frame was written to the device (or refused by its connection).
  void FrameWritten(DeviceSession& s, std::uint8_t slot, bool written);

  friend class ClientMessageHandler;
  Broker& broker_;
  // Per connection, only while needed: an incomplete message and the timer that ends its wait,
  // and the messages held while a command runs.
  struct ClientState {
    ClientStream stream;
    std::unique_ptr<asio::steady_timer> timer;
    bool command_running = false;
    std::deque<std::vector<std::uint8_t>> held;
  };
  std::unordered_map<TcpConnection*, ClientState> states_;
};

}  // namespace tarv::broker
