// Supervision of the broker: the pass every 400 s, the restart request and the soft restart that
// frees and recreates the servers 10 s later, the hard halt, and the watchdog.
#pragma once

#include <asio/steady_timer.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "broker/clock.h"
#include "broker/tcp_server.h"
#include "broker/watchdog.h"

namespace tarv::broker {

class Broker;

class Supervision {
 public:
  explicit Supervision(Broker& broker);
  ~Supervision();

  // Starts the supervision pass timer (the end of start-up).
  void Start();
  // Asks for a soft restart of the servers with a RestartReason.
  void RequestRestart(std::uint8_t reason);
  // Writes report_text (after the date and time) to the report log and log_text to the work log,
  // flushes, and ends the process with exit code 1.
  [[noreturn]] void HardHalt(std::string_view report_text, std::string_view log_text);

  // New servers exist, the ages set at now: the device server's own stop is a failure again and the
  // watchdog is re-armed.
  void ServersCreated(Tick now);
  // The device server stopped listening.
  void GPRSSrvInactive();
  // The orderly stop: no further passes or restarts, the watchdog thread ended.
  void Shutdown();

  static constexpr Tick kPassPeriodMs = 400000;
  static constexpr Tick kRestartDelayMs = 10000;
  static constexpr Tick kRestartSpacingMs = 3700000;

 private:
  void ArmPass();
  void DisablePass();
  void TimerProvTimer();
  // The checks of the pass; a restart request ends them.
  void CheckSession();
  // Asks for a restart when GlExCnt is above LimitExcepts.
  bool RestartOnExceptions();
  // The periodic test; false when it requested a restart.
  bool PeriodicTest(std::size_t devices);
  void SweepManyTcp(std::size_t conns);
  struct SweepCounts {
    std::size_t nulls = 0, silent = 0, stale = 0;
  };
  // Closes the device connections that hold no session (full: also those that lost their peer).
  SweepCounts Sweep(bool full, bool list_addresses);
  void CheckDevices();
  void CloseDeadFeeds(TcpServer* feed, const char* count_line);
  void CheckClients();
  void TimerZapuskTimer();

  Broker& broker_;
  asio::steady_timer pass_timer_;
  asio::steady_timer restart_timer_;
  unsigned pass_generation_ = 0;
  bool pass_running_ = false;      // the Tag of TimerProv
  bool restart_armed_ = false;     // TimerZapusk enabled
  bool gprs_stopped_by_us_ = false;  // the Tag of GPRSSrv
  bool shut_down_ = false;
  std::vector<std::string> work_list_;
  Watchdog watchdog_;
};

}  // namespace tarv::broker
