/*
 * Send settles each frame at once: it is skipped, queued in session.Waiting, or written. Queued
 * frames leave in arrival order through Drain, which runs when the device answers, when Resume is
 * called, or when the session's BusyTimer reaches the end of the busy window. Drain and the timer
 * handler find the session again by DeviceId, because a done handler may free it. SessionEnded
 * empties the queue through each frame's lost callback.
 */
#include "broker/device_relay.h"

#include <algorithm>

namespace tarv::broker {

SendOutcome DeviceRelay::Send(DeviceSession& session, DeviceSend&& send, bool skip_same_slot) {
  const Tick now = NowTick();
  // A slot's repeat inside the window is lost, whether its first frame went out or still waits.
  if (skip_same_slot && !session.Waiting.empty() &&
      std::any_of(session.Waiting.begin(), session.Waiting.end(),
                  [&](const DeviceSend& w) { return w.slot == send.slot; }))
    return SendOutcome::Skipped;
  if (Busy(session, now)) {
    // Busy means the device still waits on the frame of LastSlot, so a second frame from that slot
    // is dropped, not queued.
    if (skip_same_slot && session.LastSlot == send.slot) return SendOutcome::Skipped;
    session.Waiting.push_back(std::move(send));
    ArmTimer(session);
    return SendOutcome::Waiting;
  }
  // The device is not busy but frames still wait, so the new one goes behind them to keep arrival
  // order, and Drain writes what it can.
  if (!session.Waiting.empty()) {
    session.Waiting.push_back(std::move(send));
    Drain(session);
    return SendOutcome::Waiting;
  }
  Write(session, send);
  return SendOutcome::Written;
}

void DeviceRelay::Write(DeviceSession& session, DeviceSend& send) {
  const bool written = session.Connection && session.Connection->Send(send.bytes);
  if (send.done) send.done(session, written);
}

void DeviceRelay::DeviceAnswered(DeviceSession& session) {
  session.AwaitReply = false;
  session.LastSend = NowTick();
  if (!session.Waiting.empty()) Drain(session);
}

void DeviceRelay::Resume(DeviceSession& session) {
  if (!session.Waiting.empty()) Drain(session);
}

void DeviceRelay::Drain(DeviceSession& session) {
  const std::uint32_t id = session.DeviceId;
  while (!session.Waiting.empty() && !Busy(session, NowTick())) {
    DeviceSend send = std::move(session.Waiting.front());
    session.Waiting.erase(session.Waiting.begin());
    Write(session, send);
    // A done handler may have dropped the device.
    const auto it = devices_.find(id);
    if (it == devices_.end() || it->second.get() != &session) return;
  }
  if (session.Waiting.empty()) {
    session.BusyTimer.reset();
    // Swapping with an empty vector also gives back the queue's capacity.
    std::vector<DeviceSend>().swap(session.Waiting);
  } else {
    ArmTimer(session);
  }
}

void DeviceRelay::ArmTimer(DeviceSession& session) {
  if (!session.BusyTimer) session.BusyTimer = std::make_unique<asio::steady_timer>(io_);
  // The wait is the time left in the window, clamped to zero. If LastSend plus kBusyWindowMs
  // already lies behind now, the timer fires at once.
  const Tick wait = session.LastSend + kBusyWindowMs - NowTick();
  session.BusyTimer->expires_after(std::chrono::milliseconds(wait > 0 ? wait : 0));
  const std::uint32_t id = session.DeviceId;
  session.BusyTimer->async_wait([this, id](std::error_code ec) {
    if (ec) return;
    const auto it = devices_.find(id);
    if (it != devices_.end()) Drain(*it->second);
  });
}

void DeviceRelay::SessionEnded(DeviceSession& session) {
  // The queue is moved out and cleared before any lost callback runs, so those callbacks see an
  // empty Waiting.
  auto waiting = std::move(session.Waiting);
  session.Waiting.clear();
  session.BusyTimer.reset();
  for (auto& send : waiting)
    if (send.lost) send.lost();
}

}  // namespace tarv::broker
