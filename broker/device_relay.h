// Frames to devices under the busy window: after a frame is written, the device is busy for
// BusyWindow ms or until it sends anything back. A frame from the slot the device is busy for is
// dropped; a frame from another slot waits (one per slot: a further one is dropped too), and waiting
// frames go out in arrival order.
#pragma once

#include <asio/io_context.hpp>

#include "broker/device_session.h"
#include "protocol/broker_command.h"

namespace tarv::broker {

inline constexpr Tick kBusyWindowMs = protocol::kBusyWindowMs;

enum class SendOutcome { Written, Waiting, Skipped };

class DeviceRelay {
 public:
  DeviceRelay(asio::io_context& io, DeviceMap& devices) : io_(io), devices_(devices) {}

  static bool Busy(const DeviceSession& s, Tick now) {
    return s.AwaitReply && s.LastSend + kBusyWindowMs > now;
  }

  // skip_same_slot: drop the frame when the device is busy for its slot.
  SendOutcome Send(DeviceSession& session, DeviceSend&& send, bool skip_same_slot);
  // Any data from the device: the busy state ends and waiting frames go out.
  void DeviceAnswered(DeviceSession& session);
  // The busy marks were cleared from outside: waiting frames go out.
  void Resume(DeviceSession& session);
  // The session is about to be freed: its waiting frames are lost.
  static void SessionEnded(DeviceSession& session);

 private:
  void Write(DeviceSession& session, DeviceSend& send);
  void Drain(DeviceSession& session);
  void ArmTimer(DeviceSession& session);

  asio::io_context& io_;
  DeviceMap& devices_;
};

}  // namespace tarv::broker
