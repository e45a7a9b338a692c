// The device port (GPRSSrv): identification, white-list check, sessions, the time reply, the frame
// path to the clients; and the two feed servers (contact feed KontactSrv, event feed LogSrv).
#pragma once

#include <cstdint>
#include <string>

#include "broker/device_frames.h"
#include "broker/tcp_server.h"

namespace tarv::broker {

class Broker;
struct DeviceSession;

class DeviceLink {
 public:
  explicit DeviceLink(Broker& broker) : broker_(broker) {}

  TcpServerEvents GPRSSrvEvents();
  TcpServerEvents KontactSrvEvents();
  TcpServerEvents LogSrvEvents();

  void NotifyLogClients(std::uint32_t device_id, std::uint32_t factory_serial, std::uint8_t code);
  // The decimal DeviceId of the connection's session, or "unk".
  static std::string LinkedDeviceIdText(const TcpConnection& c);
  // Unlinks the session from its connection, closes the connection and frees the session; no event.
  void DropDevice(std::uint32_t device_id);

  // Sends one complete device frame to the client in the slot its byte 0 names, or to the default client.
  void ForwardFrame(DeviceSession& session, const std::uint8_t* frame, std::size_t size, FrameOrigin origin);

 private:
  void GPRSSrvClientActive(TcpConnection& c);
  void GPRSSrvDataAvailable(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  void GPRSSrvClientRemoved(TcpConnection& c);
  void HandleIdPacket(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  // Returns where an identification packet joined to the frames begins, else size.
  std::size_t FramePath(TcpConnection& c, const std::uint8_t* data, std::size_t size);
  void FreeSession(std::uint32_t device_id);

  Broker& broker_;
};

}  // namespace tarv::broker
