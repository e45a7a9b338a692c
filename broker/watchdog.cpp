#include "broker/watchdog.h"

#include <asio/post.hpp>
#include <chrono>
#include <string>

#include "broker/broker.h"
#include "broker/port_probe.h"
#include "broker/supervision.h"

namespace tarv::broker {

namespace {

constexpr Tick kWatchdogPeriodMs = 600000;
constexpr Tick kAgeLimitMs = 3600000;

// Milliseconds since tick; a tick in the future counts as no time.
Tick Age(Tick now, Tick tick) { return now > tick ? now - tick : 0; }

}  // namespace

Watchdog::~Watchdog() { Stop(); }

void Watchdog::Arm() {
  restart_pending_ = false;
  std::lock_guard lock(mutex_);
  if (stop_) return;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
    return;
  }
  rearmed_ = true;
  wake_.notify_all();
}

void Watchdog::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Watchdog::Run() {
  const auto period = std::chrono::milliseconds(broker_.Scaled(kWatchdogPeriodMs));
  std::unique_lock lock(mutex_);
  auto next = std::chrono::steady_clock::now() + period;
  while (!stop_) {
    if (wake_.wait_until(lock, next, [this] { return stop_ || rearmed_; })) {
      if (stop_) break;
      rearmed_ = false;
      next = std::chrono::steady_clock::now() + period;
      continue;
    }
    lock.unlock();
    Check();
    lock.lock();
    next += period;
  }
}

void Watchdog::Check() {
  BrokerState& st = broker_.State();
  const Tick limit = broker_.Scaled(kAgeLimitMs);
  const Tick now = NowTick();
  if (Age(now, st.LastCheckEndTick) > limit) {
    broker_.WriteLog("HALT_Watchdog: CheckSession не завершалась " + std::to_string(limit / 1000) + " с");
    broker_.HardHaltNow();
  }
  if (restart_pending_) return;

  const auto request_restart = [this](std::uint8_t reason) {
    restart_pending_ = true;
    asio::post(broker_.Io(), [this, reason] { broker_.Supervise().RequestRestart(reason); });
  };
  if (Age(now, st.LastClientConnectTick) > limit) {
    broker_.WriteLog("Except: Hour without clients");
    const std::uint32_t port = broker_.Settings().BasePort + 2;
    if (!ProbeTcpPort("127.0.0.1", static_cast<std::uint16_t>(port))) {
      broker_.WriteLog("Except: Port " + std::to_string(port) + " not responded. Try restart");
      request_restart(5);
      return;
    }
    st.LastClientConnectTick = NowTick();
  }
  if (Age(NowTick(), st.LastIdPacketTick) > limit) {
    broker_.WriteLog("Except: Hour without ping TARV");
    broker_.WriteLog("Except: TARV not ping. Try restart");
    request_restart(6);
  }
}

}  // namespace tarv::broker
