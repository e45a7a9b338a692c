// The device port (GPRSSrv): identification, white-list check, sessions, the time reply, the frame
// path to the clients; and the two feed servers (contact feed KontactSrv, event feed LogSrv).
#pragma once

#include <asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/clock.h"
#include "broker/device_frames.h"
#include "broker/tcp_server.h"

namespace tarv::broker {

class Broker;
struct DeviceSession;

class DeviceLink : private TcpServerEvents {
 public:
  explicit DeviceLink(Broker& broker);

  TcpServerEvents& GPRSSrvEvents() { return *this; }
  TcpServerEvents& KontactSrvEvents() { return kontact_events_; }
  TcpServerEvents& LogSrvEvents() { return log_events_; }

  void NotifyLogClients(std::uint32_t device_id, std::uint32_t factory_serial, std::uint8_t code);
  // The decimal DeviceId of the connection's session, or "unk".
  static std::string LinkedDeviceIdText(const TcpConnection& c);
  // Unlinks the session from its connection, closes the connection and frees the session; no event.
  void DropDevice(std::uint32_t device_id);

  // A DeviceIdPacket of 8 or 12 bytes read on c.
  void HandleIdPacket(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  // Sends one complete device frame to the client in the slot its byte 0 names, or to the default client.
  void ForwardFrame(DeviceSession& session, const std::uint8_t* frame, std::size_t size, FrameOrigin origin);

 private:
  void ClientActive(TcpConnection& c) override { GPRSSrvClientActive(c); }
  void DataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size) override {
    GPRSSrvDataAvailable(c, data, size);
  }
  void ClientRemoved(TcpConnection& c) override { GPRSSrvClientRemoved(c); }
  void Inactive() override;
  void GPRSSrvClientActive(TcpConnection& c);
  void GPRSSrvDataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  void GPRSSrvClientRemoved(TcpConnection& c);
  // The identifications that open the connection, then the frame path for the rest.
  void Identification(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  void FramePath(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  // Gives up what the session's stream holds when its wait runs out (kPartWaitMs after its last read).
  void WaitForRest(DeviceSession& s);
  void FreeSession(std::uint32_t device_id);

  // A feed server: its connections only listen; connect and disconnect are logged.
  class FeedEvents : public TcpServerEvents {
   public:
    FeedEvents(Broker& broker, const char* connected, const char* disconnected)
        : broker_(broker), connected_(connected), disconnected_(disconnected) {}
    void ClientActive(TcpConnection&) override;
    void ClientRemoved(TcpConnection&) override;

   private:
    Broker& broker_;
    const char* connected_;
    const char* disconnected_;
  };

  Broker& broker_;
  FeedEvents kontact_events_, log_events_;
  // The first bytes of an identification that TCP cut, on connections without a session; under CheckHW
  // also an identification of 8 bytes that ended its read, while it waits for the serial of a 12-byte one.
  struct Unidentified {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<asio::steady_timer> serial_wait;
  };
  void WaitForSerial(TcpConnection& c, Unidentified& u);
  std::unordered_map<const TcpConnection*, Unidentified> unidentified_;
};

}  // namespace tarv::broker
