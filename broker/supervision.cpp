/*
 * Runs the broker's periodic supervision pass and its soft restart. ArmPass fires TimerProvTimer
 * every scaled kPassPeriodMs. The pass checks the device server, the periodic test or a sweep of
 * surplus connections, the exception count, idle devices, dead feed connections and idle client
 * slots. Failures call RequestRestart, which deactivates the four servers and arms one restart
 * timer. TimerZapuskTimer then rebuilds the servers, or calls HardHalt when exceptions pile up,
 * restarts come too close together or activation fails. pass_generation_, restart_armed_ and
 * shut_down_ keep stale timer callbacks from acting.
 */
#include "broker/supervision.h"

#include <cstdio>
#include <string>

#include "broker/broker.h"
#include "broker/device_link.h"
#include "protocol/device_packets.h"
#include "protocol/local_time.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::FormatDateTime;
using protocol::NowLocal;
using std::to_string;

namespace {

// Idle limits in milliseconds before Broker::Scaled: a device is pinged after 420000 and dropped
// after 500000, and a client slot is pinged after 60000 and dropped after 600000.
constexpr Tick kDeviceDropIdleMs = 500000;
constexpr Tick kDevicePingIdleMs = 420000;
constexpr Tick kClientDropIdleMs = 600000;
constexpr Tick kClientPingIdleMs = 60000;
// More than this many counted exceptions when a restart runs forces a hard halt.
constexpr std::uint32_t kHaltExceptions = 500;
// Margins for the connection checks in CheckSession and PeriodicTest: crowded means more than 100
// connections beyond the device sessions, and close to MaxCC means within 200 of it.
constexpr std::size_t kCrowdedMargin = 100;
constexpr std::size_t kManyTcpMargin = 200;

// Milliseconds since tick; a tick in the future counts as no time.
Tick Idle(Tick now, Tick tick) { return now > tick ? now - tick : 0; }

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // snprintf cuts the output to 159 characters plus the terminator.
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// A missing server counts as having no connections.
std::size_t ConnectionsOf(TcpServer* server) { return server ? server->ConnectionCount() : 0; }

}  // namespace

Supervision::Supervision(Broker& broker)
    : broker_(broker), pass_timer_(broker.Io()), restart_timer_(broker.Io()), watchdog_(broker) {}

Supervision::~Supervision() = default;

void Supervision::Start() { ArmPass(); }

// Each call bumps the generation, so only the most recent arm may run the pass. The timer is armed
// again before the pass runs, so passes start one period apart whatever the pass takes.
void Supervision::ArmPass() {
  if (shut_down_) return;
  const unsigned generation = ++pass_generation_;
  pass_timer_.expires_after(std::chrono::milliseconds(broker_.Scaled(kPassPeriodMs)));
  pass_timer_.async_wait([this, generation](std::error_code ec) {
    if (ec || generation != pass_generation_) return;
    ArmPass();
    TimerProvTimer();
  });
}

void Supervision::DisablePass() {
  // cancel cannot stop a completion that is already queued, but the bumped generation makes that
  // completion return.
  ++pass_generation_;
  pass_timer_.cancel();
}

void Supervision::ServersCreated(Tick now) {
  // Clearing this flag lets a later inactive device server trigger a restart again.
  gprs_stopped_by_us_ = false;
  watchdog_.Arm(now);
}

void Supervision::Shutdown() {
  // With shut_down_ set, ArmPass and RequestRestart do nothing; setting gprs_stopped_by_us_ keeps
  // GPRSSrvInactive quiet.
  shut_down_ = true;
  DisablePass();
  restart_timer_.cancel();
  restart_armed_ = false;
  gprs_stopped_by_us_ = true;
  watchdog_.Stop();
}

void Supervision::GPRSSrvInactive() {
  if (!gprs_stopped_by_us_) RequestRestart(1);
}

void Supervision::RequestRestart(std::uint8_t reason) {
  if (shut_down_) return;
  // A later request overwrites the reason until the timer fires. The servers are deactivated on
  // every call, but the timer is armed only once.
  broker_.State().RestartReason = reason;
  watchdog_.MarkRestartPending();
  // Reason 1 keeps the pass timer running. Every other reason stops it and marks the device server
  // as stopped by us, so its deactivation does not raise reason 1 as well.
  if (reason != 1) {
    DisablePass();
    gprs_stopped_by_us_ = true;
  }
  for (TcpServer* s : {broker_.GPRSSrv(), broker_.KontactSrv(), broker_.OPCBroker(), broker_.LogSrv()})
    if (s) s->Deactivate();
  if (restart_armed_) return;
  restart_armed_ = true;
  restart_timer_.expires_after(std::chrono::milliseconds(broker_.Scaled(kRestartDelayMs)));
  restart_timer_.async_wait([this](std::error_code ec) {
    // Shutdown clears restart_armed_, so a completion that is already queued after Shutdown does
    // not restart.
    if (!ec && restart_armed_) TimerZapuskTimer();
  });
}

void Supervision::HardHalt(std::string_view report_text, std::string_view log_text) {
  // A non-empty report text gets a local-time stamp; the log is flushed before HardHaltNow.
  if (!report_text.empty())
    broker_.Log().WriteReportLine(FormatDateTime(NowLocal()) + std::string(report_text));
  broker_.WriteLog(log_text, kLogFlush);
  broker_.HardHaltNow();
}

// --- the supervision pass ---------------------------------------------------------------------

void Supervision::TimerProvTimer() {
  // A pass that is already under way is not entered again.
  if (pass_running_) return;
  BrokerState& st = broker_.State();
  if (broker_.Log().HasBufferedLines()) broker_.Log().FlushLog();
  broker_.WriteLog("Start CheckSession", 1);
  pass_running_ = true;
  CheckSession();
  st.LastCheckEndTick = NowTick();
  broker_.WriteLog("End CheckSession. GlExCnt=" + to_string(st.GlExCnt), 1);
  pass_running_ = false;
}

void Supervision::CheckSession() {
  BrokerState& st = broker_.State();
  TcpServer* gprs = broker_.GPRSSrv();
  // Without an active device server, nothing else is checked: a restart with reason 1 is
  // requested.
  if (!gprs || !gprs->Active()) {
    RequestRestart(1);
    return;
  }
  const Tick now = NowTick();
  const std::size_t devices = broker_.Devices().size();
  const Tick period = broker_.Scaled(static_cast<Tick>(broker_.Settings().PeriodTest) * 1000);
  // The test runs once every PeriodTest seconds, scaled. Between tests, a sweep runs only when
  // both margins are exceeded. With MaxCC 1000, 850 connections and 700 sessions, 850 + 200 > 1000
  // and 850 > 800, so the sweep runs.
  if (st.LastTestTick + period < now) {
    st.LastTestTick = now;
    if (!PeriodicTest(devices)) return;
  } else {
    const std::size_t conns = gprs->ConnectionCount();
    const std::size_t max_cc = broker_.Settings().MaxCC;
    if (conns + kManyTcpMargin > max_cc && conns > broker_.Devices().size() + kCrowdedMargin)
      SweepManyTcp(conns);
  }
  // Even if a restart is requested here, the end-of-pass tick and log line in TimerProvTimer still
  // follow.
  if (RestartOnExceptions()) return;
  CheckDevices();
  CloseDeadFeeds(broker_.KontactSrv(), "CheckSession3 KontactC=");
  CloseDeadFeeds(broker_.LogSrv(), "CheckSession4 LogC=");
  CheckClients();
}

bool Supervision::RestartOnExceptions() {
  if (broker_.State().GlExCnt <= broker_.Settings().LimitExcepts) return false;
  broker_.WriteLog("Count Except> Limit. Try restart");
  RequestRestart(4);
  return true;
}

// Returns false when a restart was requested, which ends CheckSession. Reason 2 needs both the
// previous and the current device count to be 0, so one empty test after a non-empty one passes;
// reaching MaxCC gives reason 7.
bool Supervision::PeriodicTest(std::size_t devices) {
  BrokerState& st = broker_.State();
  const BrokerSettings& settings = broker_.Settings();
  if (st.PrevDeviceCount == 0 && devices == 0) {
    broker_.WriteLog("Except:predTARV=0, Restart");
    RequestRestart(2);
    return false;
  }
  if (RestartOnExceptions()) return false;
  if (broker_.GPRSSrv()->ConnectionCount() >= settings.MaxCC) {
    broker_.WriteLog("GPRSSrvClientCount>=" + to_string(settings.MaxCC) + ". Try restart");
    RequestRestart(7);
    return false;
  }
  // The device count is saved only when the test gets this far, and it is compared at the next
  // test.
  st.PrevDeviceCount = static_cast<std::uint32_t>(devices);
  broker_.WriteLog("Date: " + protocol::FormatShortDate(NowLocal()) + " MaxTARV: " + to_string(st.MaxDevices) + "/" +
                   FormatDateTime(st.MaxDevicesTime) + " MaxClients: " + to_string(st.MaxClients) + "/" +
                   FormatDateTime(st.MaxClientsTime) + " TekTARV: " + to_string(devices) +
                   " Cl:" + to_string(ConnectionsOf(broker_.OPCBroker())));

  broker_.Log().RotateReportLog();
  work_list_.clear();
  const std::size_t conns = broker_.GPRSSrv()->ConnectionCount();
  const std::string line = "**   " + FormatDateTime(NowLocal()) + " " + to_string(broker_.Devices().size()) + "/" +
                           to_string(conns) + " " + to_string(st.RegCountSinceTest) + "/" +
                           to_string(st.RegCountTotal) + "  **";
  st.RegCountSinceTest = 0;
  // With no more connections than sessions, only the summary line goes to the report.
  if (conns <= broker_.Devices().size()) {
    broker_.Log().WriteReportLine(line);
    return true;
  }
  // More connections than sessions: close the connections that hold none.
  work_list_.push_back(line);
  // Addresses are listed unless the surplus passes the margin, which Debug(1) overrides. With 500
  // sessions and 650 connections it does, so by default no addresses are listed.
  const bool crowded = conns > broker_.Devices().size() + kCrowdedMargin;
  const SweepCounts n = Sweep(true, !crowded || broker_.Debug(1));
  // nulls are connections without a session, silent are those of them that were also disconnected,
  // and stale are disconnected connections that had a session.
  const std::string end = "**** End: " + FormatDateTime(NowLocal()) +
                          Format("  %d/%d/null:%d/NC:%d/%d GlExCnt=%d", int(broker_.Devices().size()),
                                 int(broker_.GPRSSrv()->ConnectionCount()), int(n.nulls), int(n.silent),
                                 int(n.stale), int(st.GlExCnt));
  broker_.WriteLog(end, 1);
  work_list_.push_back(end);
  broker_.Log().WriteReportLines(work_list_);
  work_list_.clear();
  return true;
}

void Supervision::SweepManyTcp(std::size_t conns) {
  const std::string line = "**ManyTCP   " + FormatDateTime(NowLocal()) + " " +
                           to_string(broker_.Devices().size()) + "/" + to_string(conns) + "  **";
  // This sweep closes only connections without a session, and it lists no addresses.
  const SweepCounts n = Sweep(false, false);
  const std::string end = "**** EndManyTCP: " + FormatDateTime(NowLocal()) +
                          Format("  %d/%d/null:%d GlExCnt=%d", int(broker_.Devices().size()),
                                 int(broker_.GPRSSrv()->ConnectionCount()), int(n.nulls),
                                 int(broker_.State().GlExCnt));
  broker_.WriteLog(end, 1);
  broker_.Log().WriteReportLines({line, end});
}

Supervision::SweepCounts Supervision::Sweep(bool full, bool list_addresses) {
  SweepCounts n;
  TcpServer& gprs = *broker_.GPRSSrv();
  const char* fail_line = full ? "Except:SocketCloseGl" : "Except:SocketCloseGlMTCP";
  // The walk runs from the highest index down to 0, so a connection leaving the list during Close
  // moves no index still to be visited; null entries are skipped.
  for (std::size_t i = gprs.ConnectionCount(); i-- > 0;) {
    TcpConnection* c = gprs.ConnectionAt(i);
    if (!c) continue;
    try {
      if (!SessionOf(*c)) {
        ++n.nulls;
        if (!c->Connected()) ++n.silent;
        if (list_addresses) work_list_.push_back(" " + c->PeerAddress());
        c->Close();
      } else if (full && !c->Connected()) {
        ++n.stale;
        c->Close();
      }
    } catch (const std::exception&) {
      // An exception on one connection is logged and counted in GlExCnt, and the walk goes on.
      if (full && broker_.Debug(1)) work_list_.emplace_back(fail_line);
      broker_.WriteLog(fail_line);
      ++broker_.State().GlExCnt;
    }
  }
  return n;
}

void Supervision::CheckDevices() {
  DeviceMap& devices = broker_.Devices();
  if (devices.empty()) return;
  if (broker_.Debug(2)) broker_.WriteLog("CheckSession2 GPRSLC=" + to_string(devices.size()));
  std::vector<std::uint32_t> ids;
  ids.reserve(devices.size());
  // The loop works on a copy of the ids, highest key first, and looks each one up again, so a
  // session dropped during the loop is skipped.
  for (auto it = devices.rbegin(); it != devices.rend(); ++it) ids.push_back(it->first);
  const Tick drop_idle = broker_.Scaled(kDeviceDropIdleMs);
  const Tick ping_idle = broker_.Scaled(kDevicePingIdleMs);
  const Tick now = NowTick();
  for (const std::uint32_t id : ids) {
    const auto it = devices.find(id);
    if (it == devices.end()) continue;
    DeviceSession& s = *it->second;
    try {
      const Tick idle = Idle(now, s.LastActivity);
      // A LastActivity in the future counts as 0 idle time. A ping is sent only between the two
      // limits; a failed or impossible send counts an exception and drops the device, and a
      // successful one resumes its relay.
      if (idle > drop_idle) {
        broker_.WriteLog("DropGPRS 8min " + to_string(id) + " " + to_string(s.LastActivity));
        broker_.DeviceSide().DropDevice(id);
      } else if (idle > ping_idle) {
        s.AwaitReply = false;
        broker_.WriteLog("Ping GPRS " + to_string(id), 1);
        const auto& ping = protocol::kDevicePing;
        if (!s.Connection ||
            !s.Connection->Send(reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size())) {
          broker_.WriteLog("Except:DropGPRSp " + to_string(id));
          ++broker_.State().GlExCnt;
          broker_.DeviceSide().DropDevice(id);
        } else {
          broker_.Relay().Resume(s);
        }
      }
    } catch (const std::exception&) {
      broker_.WriteLog("Except:ProvGPRS " + to_string(id));
      ++broker_.State().GlExCnt;
    }
  }
}

void Supervision::CloseDeadFeeds(TcpServer* feed, const char* count_line) {
  if (!feed) return;
  if (broker_.Debug(2)) broker_.WriteLog(count_line + to_string(feed->ConnectionCount()));
  for (std::size_t i = feed->ConnectionCount(); i-- > 0;) {
    TcpConnection* c = feed->ConnectionAt(i);
    // Only disconnected connections are closed; there is no idle limit here.
    if (c && !c->Connected()) c->Close();
  }
}

void Supervision::CheckClients() {
  if (broker_.Debug(2)) broker_.WriteLog("CheckSession5");
  SlotTable& slots = broker_.Slots();
  const Tick drop_idle = broker_.Scaled(kClientDropIdleMs);
  const Tick ping_idle = broker_.Scaled(kClientPingIdleMs);
  const Tick now = NowTick();
  // Slots are indexed from 1 to kSlotCount inclusive.
  for (int i = 1; i <= protocol::kSlotCount; ++i) {
    ClientSlotEntry& slot = slots[i];
    if (!slot.Client) continue;
    // When the client server has no connections, the slot's client is released without a Close.
    if (ConnectionsOf(broker_.OPCBroker()) == 0) {
      slot.Client.reset();
      continue;
    }
    const Tick idle = Idle(now, slot.LastSeen);
    if (idle > drop_idle) {
      broker_.WriteLog("10min Drop Client" + to_string(i));
      // The local copy keeps the client alive while Close runs.
      const auto client = slot.Client;  // the close frees the slot
      client->Close();
    } else if (idle > ping_idle) {
      broker_.WriteLog("Ping Client" + to_string(i), 1);
      const std::uint8_t ping = protocol::kClientPing;
      // A sent ping resets LastSeen, so the next ping comes a full ping interval later; a failed
      // send closes the client through a copy, as with a drop.
      if (slot.Client->Send(&ping, 1))
        slot.LastSeen = now;
      else if (const auto client = slot.Client)
        client->Close();
    }
  }
  if (broker_.Debug(2)) broker_.WriteLog("EndOK CheckSession");
}

// --- the soft restart -------------------------------------------------------------------------

void Supervision::TimerZapuskTimer() {
  // Clearing the flag first lets a RequestRestart during the rebuild arm a new timer.
  restart_armed_ = false;
  BrokerState& st = broker_.State();
  broker_.WriteLog(Format("**** TZ1 %d/%d  GlExCnt=%d", int(broker_.Devices().size()),
                          int(ConnectionsOf(broker_.GPRSSrv())), int(st.GlExCnt)));
  broker_.WriteLog("try servers free");
  // The servers are freed and all sessions dropped before the report rotates and the servers are
  // recreated.
  broker_.FreeServers();
  broker_.Log().RotateReportLog();
  broker_.DropAllSessions();

  ++st.RestartCount;
  std::string line = "TimerStart: " + FormatDateTime(NowLocal()) + "  GlExcepCnt=" + to_string(st.GlExCnt) +
                     "  Cntrest=" + to_string(st.RestartCount) + " Prich=";
  // The reason is appended as one character, 0x30 plus the reason, so reason 4 gives '4'.
  line += static_cast<char>(0x30 + st.RestartReason);
  broker_.Log().WriteReportLine(line);

  const Tick now = NowTick();
  // The spacing is measured from the previous restart's tick before that tick is replaced. A
  // restart sooner than scaled kRestartSpacingMs after it, or more than 500 exceptions, calls
  // HardHalt.
  const bool too_soon = Idle(now, st.LastRestartTick) < broker_.Scaled(kRestartSpacingMs);
  st.LastRestartTime = protocol::LocalUnixTime(NowLocal());
  st.LastRestartTick = now;
  if (st.GlExCnt > kHaltExceptions || too_soon) HardHalt(" HALT_GlExcep", "HALT_GlExcep: Жесткий перезапуск");

  // The exception count is reset only after the halt check has read it.
  st.GlExCnt = 0;
  broker_.WriteLog("try create servers");
  st.DefaultSlot = 0;
  broker_.CreateServers();

  // The pass is armed again before activation, so supervision resumes even while the servers come
  // up.
  ArmPass();
  broker_.WriteLog("try active servers");
  bool active = true;
  // Activation runs in this order and stops at the first missing or failing server; any failure
  // ends in HardHalt.
  for (TcpServer* s : {broker_.OPCBroker(), broker_.KontactSrv(), broker_.LogSrv(), broker_.GPRSSrv()}) {
    std::string error;
    if (!s || !s->Activate(error)) {
      active = false;
      break;
    }
  }
  if (active) {
    broker_.WriteLog(Format("**** %d/%d  GlExCnt=%d", int(broker_.Devices().size()),
                            int(broker_.GPRSSrv()->ConnectionCount()), int(st.GlExCnt)));
    return;
  }
  broker_.Log().DebugOutput("Except Active Servers");
  HardHalt(" HALT", "HALT: Жесткий перезапуск");
}

}  // namespace tarv::broker
