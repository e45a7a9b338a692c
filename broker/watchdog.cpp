/*
 * Runs the watchdog's own thread: Arm records the base tick and either starts the thread or wakes
 * it to restart its schedule, Stop ends and joins it. Run sleeps on the condition variable until
 * the next due tick, base plus whole periods, and calls Check with the lock released. Check halts
 * the broker on a stale supervision pass and otherwise may post a restart request to the event
 * loop; restart_pending_, an atomic read by both threads, suppresses further restart requests
 * until the next Arm.
 */
#include "broker/watchdog.h"

#include <asio/post.hpp>
#include <chrono>
#include <string>

#include "broker/broker.h"
#include "broker/port_probe.h"
#include "broker/supervision.h"

namespace tarv::broker {

namespace {

// Both values are in milliseconds and are passed through broker_.Scaled before use.
constexpr Tick kWatchdogPeriodMs = 600000;
constexpr Tick kAgeLimitMs = 3600000;

// Milliseconds since tick; a tick in the future counts as no time.
Tick Age(Tick now, Tick tick) { return now > tick ? now - tick : 0; }

}  // namespace

Watchdog::~Watchdog() { Stop(); }

void Watchdog::Arm(Tick base) {
  restart_pending_ = false;
  std::lock_guard lock(mutex_);
  // After Stop, Arm neither restarts the thread nor changes the base.
  if (stop_) return;
  base_ = base;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
    return;
  }
  // Wakes Run so that it recomputes its next tick from the new base.
  rearmed_ = true;
  wake_.notify_all();
}

void Watchdog::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // A thread cannot join itself, so a Stop on the watchdog thread only sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Watchdog::Run() {
  const Tick period = broker_.Scaled(kWatchdogPeriodMs);
  const auto at = [](Tick tick) { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(tick)); };
  std::unique_lock lock(mutex_);
  Tick next = base_ + period;
  while (!stop_) {
    // True means Stop or a re-arm woke the thread; false means the due tick was reached.
    if (wake_.wait_until(lock, at(next), [this] { return stop_ || rearmed_; })) {
      if (stop_) break;
      rearmed_ = false;
      next = base_ + period;
      continue;
    }
    // Unlocked so that Arm and Stop are not held up by a slow check or port probe.
    lock.unlock();
    Check(next);
    lock.lock();
    // The schedule stays on the base grid: with base 0 and period 600000, checks are due at
    // 600000, 1200000, and so on, however late Check ran.
    next += period;
  }
}

// Ages are taken at the tick's due time, whole periods after the ages were set at the servers' creation,
// so that a late wake-up of this thread does not lengthen them.
void Watchdog::Check(Tick now) {
  BrokerState& st = broker_.State();
  const Tick limit = broker_.Scaled(kAgeLimitMs);
  // This test runs even while a restart is pending.
  if (Age(now, st.LastCheckEndTick) > limit) {
    broker_.WriteLog("HALT_Watchdog: CheckSession не завершалась 3600 с");
    broker_.HardHaltNow();
  }
  if (restart_pending_) return;

  const auto request_restart = [this](std::uint8_t reason) {
    restart_pending_ = true;
    // The restart is carried out on the event loop; the flag set first keeps the following checks
    // from asking again.
    asio::post(broker_.Io(), [this, reason] { broker_.Supervise().RequestRestart(reason); });
  };
  if (Age(now, st.LastClientConnectTick) > limit) {
    broker_.WriteLog("Except: Hour without clients");
    const std::uint32_t port = broker_.Settings().BasePort + 2;
    const Tick probe_start = NowTick();
    const bool answered = ProbeTcpPort("127.0.0.1", static_cast<std::uint16_t>(port));
    // Adds the probe's duration so the later ages are measured after the probe.
    now += NowTick() - probe_start;
    if (!answered) {
      broker_.WriteLog("Except: Port " + std::to_string(port) + " not responded. Try restart");
      request_restart(5);
      return;
    }
    // The port answered, so the hour without clients starts again from now.
    if (st.LastClientConnectTick < now) st.LastClientConnectTick = now;
  }
  if (Age(now, st.LastIdPacketTick) > limit) {
    broker_.WriteLog("Except: Hour without ping TARV");
    broker_.WriteLog("Except: TARV not ping. Try restart");
    request_restart(6);
  }
}

}  // namespace tarv::broker
