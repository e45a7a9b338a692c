// The watchdog: every 600 s, on a thread of its own so that it still acts when the event loop or the
// supervision pass is stuck, it halts the broker when no pass has ended for an hour, and asks for a
// restart after an hour without new clients (when the client port does not answer a test connection)
// or an hour without any DeviceIdPacket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "broker/clock.h"

namespace tarv::broker {

class Broker;

class Watchdog {
 public:
  explicit Watchdog(Broker& broker) : broker_(broker) {}
  ~Watchdog();

  // The servers were created at base, when the ages were set: no restart pending, the ticks follow
  // base every period; starts the thread at first.
  void Arm(Tick base);
  // A restart was requested: until the next Arm only the supervision pass age is checked.
  void MarkRestartPending() { restart_pending_ = true; }
  bool RestartPending() const { return restart_pending_; }
  // Ends and joins the thread.
  void Stop();

 private:
  void Run();
  void Check(Tick now);

  Broker& broker_;
  std::atomic<bool> restart_pending_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool rearmed_ = false;
  Tick base_ = 0;
  std::thread thread_;
};

}  // namespace tarv::broker
