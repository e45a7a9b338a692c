// Supervision, soft restart, halts and the watchdog, with the test-only TimeScale shortening every
// period and age: at TimeScale N the pass runs every 400/N s, a restart follows 10/N s after its
// request and halts the broker when it comes within 3700/N s of the previous one (or the start).
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "broker/tests/blackbox/broker_fixture.h"
#include "protocol/broker_command.h"
#include "protocol/device_packets.h"

namespace tarv::testing {
namespace {

using namespace tarv::protocol;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassStart = "Start CheckSession";

BrokerOptions Scaled(int time_scale, std::vector<std::pair<std::string, std::string>> extra = {}) {
  BrokerOptions o;
  o.extra = std::move(extra);
  o.extra.emplace_back("TimeScale", std::to_string(time_scale));
  return o;
}

Bytes IdPacket(std::uint32_t id, std::uint8_t state = 0) { return BuildDeviceIdPacket({state, id, 500 + id, true}); }

// A DeviceIdPacket that only goes to the contact feed, on a connection of its own: it makes no session
// (the periodic test closes such connections).
void SendContactPacket(int device_port) {
  TestSocket s;
  if (s.Connect(device_port)) s.Send(IdPacket(90, kContactReportState));
}

// GetCounters; a ClientPing before the reply (a pass may ping an idle client at any time) is passed over.
std::optional<BrokerCountersReply> Counters(TestSocket& client) {
  if (!client.Send(BuildBrokerCommand(BrokerCommandCode::GetCounters))) return std::nullopt;
  Bytes reply;
  while (reply.size() < kCountersReplySize) {
    const auto byte = client.ReceiveExactly(1, kWait);
    if (!byte) return std::nullopt;
    if (!reply.empty() || (*byte)[0] != kClientPing) reply.push_back((*byte)[0]);
  }
  return ParseCountersReply(reply.data(), reply.size());
}

// Keeps the device registered as id alive for the time, so that no hour without DeviceIdPackets passes.
void KeepAlive(TestSocket& device, std::uint32_t id, milliseconds time) {
  const auto end = Clock::now() + time;
  while (Clock::now() < end) {
    device.Send(IdPacket(id));
    std::this_thread::sleep_for(200ms);
  }
}

// Frames from two clients to a device that reads nothing, each written one answered by a keep-alive,
// until its connection refuses them and the broker has counted more than failures failed sends (asked
// after each step of frames).
bool FloodDevice(BrokerProcess& broker, TestSocket& device, std::uint32_t id, std::uint32_t failures, int step) {
  TestSocket a, b, counter;
  if (!a.Connect(broker.client_port()) || !b.Connect(broker.client_port()) || !counter.Connect(broker.client_port()))
    return false;
  const Bytes frame = Frame(1, id, Bytes(2036, 0x55));
  const auto end = Clock::now() + 30000ms;
  while (Clock::now() < end) {
    for (int i = 0; i < step; ++i) {
      a.Send(frame);
      b.Send(frame);
      device.Send(IdPacket(id));
      std::this_thread::sleep_for(1ms);  // the keep-alives arrive one by one
    }
    const auto counters = Counters(counter);
    if (!counters) return false;
    if (counters->exceptions > failures) return true;
  }
  return false;
}

class SupervisionTest : public BrokerTest {
 protected:
  void SetUp() override {}

  // Runs tick every 200 ms until the report log holds a line containing text, at most timeout.
  bool WaitForReport(const std::string& text, milliseconds timeout, const std::function<void()>& tick = {}) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (HasLine(broker().ReadLog("unk_tarv.log"), text)) return true;
      if (tick) tick();
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
};

TEST_F(SupervisionTest, SilentDeviceGetsModemConAndIsDroppedWhenItStaysSilent) {
  // Pass every 4 s; a device idle above 4.2 s is pinged, above 5 s dropped.
  StartBroker(Scaled(100));
  TestSocket device = ConnectDevice(7);
  // Fix the device's last activity 0.6 s before a pass: the pass after that one finds it idle 4.6 s.
  const int passes = broker().CountDebug(kPassStart);
  ASSERT_TRUE(WaitForDebugCount(kPassStart, passes + 1, 6000ms));
  std::this_thread::sleep_for(3400ms);
  ASSERT_TRUE(device.Send(IdPacket(7)));
  ASSERT_TRUE(device.ReceiveExactly(kTimeReplySize));

  const auto ping = device.ReceiveExactly(kDevicePing.size(), 10000ms);
  ASSERT_TRUE(ping) << "no modem_con";
  EXPECT_EQ(std::string(ping->begin(), ping->end()), "modem_con");
  EXPECT_TRUE(broker().WaitForDebug("Ping GPRS 7"));

  EXPECT_TRUE(device.ExpectClosed(6000ms)) << "the silent device was not dropped";
  EXPECT_TRUE(device.Dropped().empty());
  EXPECT_TRUE(broker().WaitForDebug("DropGPRS 8min 7 "));
  TestSocket client = ConnectClient();
  ASSERT_TRUE(client.Send(BuildBrokerCommand(BrokerCommandCode::GetStats)));
  const auto stats = client.ReceiveExactly(kStatsReplySize);
  ASSERT_TRUE(stats);
  EXPECT_EQ(ParseStatsReply(stats->data(), stats->size())->devices, 0u);
  // A drop by the pass sends no event and leaves no session behind: the device registers anew.
  TestSocket again = ConnectDevice(7);
  EXPECT_TRUE(broker().WaitForDebug("ID=7/0 + "));
}

TEST_F(SupervisionTest, IdleClientGetsPingsAndIsDroppedOnceNoPassPingedItForTenMinutes) {
  // Pass every 4 s; a client idle above 0.6 s is pinged, above 6 s dropped.
  StartBroker(Scaled(100));
  TestSocket client = ConnectClient();
  const auto ping = client.ReceiveExactly(1, 6000ms);
  ASSERT_TRUE(ping) << "no ClientPing";
  EXPECT_EQ((*ping)[0], kClientPing);
  EXPECT_TRUE(broker().WaitForDebug("Ping Client1"));
  // Each ping restarts the idle time, so the next pass pings again instead of dropping.
  const auto second = client.ReceiveExactly(1, 6000ms);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[0], kClientPing);
  EXPECT_EQ(broker().CountDebug("10min Drop Client"), 0);

  // Stop the whole broker for longer than the drop age: the pass that follows finds the client idle.
  const pid_t pid = broker().process().pid();
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  std::this_thread::sleep_for(7000ms);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(client.ExpectClosed(6000ms)) << "the idle client was not dropped";
  EXPECT_TRUE(broker().WaitForDebug("10min Drop Client1"));
  EXPECT_TRUE(broker().WaitForDebug("Disc_OPC 1"));
  EXPECT_EQ(broker().Stop(), 0);
}

TEST_F(SupervisionTest, PeriodicTestClosesDeviceConnectionsWithoutSession) {
  // Every pass (every 4 s) a periodic test; one registered device keeps the device count above 0.
  StartBroker(Scaled(100, {{"PeriodTest", "0"}}));
  TestSocket device = ConnectDevice(50);
  TestSocket silent1, silent2;
  ASSERT_TRUE(silent1.Connect(broker().device_port()));
  ASSERT_TRUE(silent2.Connect(broker().device_port()));
  ASSERT_TRUE(WaitForDebugCount("c_GPRS", 3));
  ASSERT_TRUE(WaitForReport("**** End: ", 6000ms, [&] { device.Send(IdPacket(50)); }));
  EXPECT_TRUE(silent1.ExpectClosed());
  EXPECT_TRUE(silent2.ExpectClosed());

  const auto report = broker().ReadLog("unk_tarv.log");
  std::size_t end = 0;
  while (report[end].find("**** End: ") == std::string::npos) ++end;
  ASSERT_GE(end, 3u);
  EXPECT_TRUE(std::regex_match(report[end - 3], std::regex(R"(\*\*   [\d.]+ [\d:]+ 1/3 0/0  \*\*)"))) << report[end - 3];
  EXPECT_EQ(report[end - 2], " 127.0.0.1");
  EXPECT_EQ(report[end - 1], " 127.0.0.1");
  EXPECT_TRUE(std::regex_match(report[end], std::regex(R"(\*\*\*\* End: [\d.]+ [\d:]+  1/1/null:2/NC:0/0 GlExCnt=0)")))
      << report[end];
  // The registered device stays.
  EXPECT_TRUE(device.Send(IdPacket(50)));
  EXPECT_TRUE(device.ReceiveExactly(kTimeReplySize));
  EXPECT_EQ(broker().Stop(), 0);
}

TEST_F(SupervisionTest, ManyConnectionsWithoutSessionAreSweptBetweenPeriodicTests) {
  // Above MaxCC - 200 connections and above the sessions + 100: the pass closes those without a session.
  StartBroker(Scaled(100, {{"MaxCC", "250"}}));
  std::vector<TestSocket> idle(102);
  for (auto& s : idle) ASSERT_TRUE(s.Connect(broker().device_port()));
  ASSERT_TRUE(WaitForDebugCount("c_GPRS", 102));
  ASSERT_TRUE(WaitForReport("**** EndManyTCP: ", 6000ms));
  for (auto& s : idle) EXPECT_TRUE(s.ExpectClosed());
  const auto report = broker().ReadLog("unk_tarv.log");
  ASSERT_GE(report.size(), 3u);
  EXPECT_TRUE(std::regex_match(report[report.size() - 2], std::regex(R"(\*\*ManyTCP   [\d.]+ [\d:]+ 0/102  \*\*)")))
      << report[report.size() - 2];
  EXPECT_TRUE(std::regex_match(report.back(), std::regex(R"(\*\*\*\* EndManyTCP: [\d.]+ [\d:]+  0/0/null:102 GlExCnt=0)")))
      << report.back();
  EXPECT_EQ(broker().Stop(), 0);
}

struct RestartCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> settings;
  int devices;           // registered devices that send keep-alives
  bool contact_packets;  // DeviceIdPackets that only go to the contact feed: no session
  bool command;          // RestartServers once the restart spacing from the start has passed
  std::uint8_t reason;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RestartReasonTest : public SupervisionTest, public ::testing::WithParamInterface<RestartCase> {};

// TimeScale 1000: pass every 0.4 s, watchdog every 0.6 s with ages of 3.6 s, restarts at least 3.7 s apart.
TEST_P(RestartReasonTest, RestartShowsInCountersAndClientsConnectAgain) {
  const RestartCase& c = GetParam();
  StartBroker(Scaled(1000, c.settings));
  TestSocket client = ConnectClient();
  std::vector<TestSocket> devices;
  for (int i = 0; i < c.devices; ++i) devices.push_back(ConnectDevice(20 + i));
  const auto started = Clock::now();
  bool commanded = false;
  const auto tick = [&] {
    for (int i = 0; i < c.devices; ++i) devices[i].Send(IdPacket(20 + i));
    if (c.contact_packets) SendContactPacket(broker().device_port());
    if (c.command && !commanded && Clock::now() - started > 4500ms) {
      commanded = true;
      client.Send(BuildBrokerCommand(BrokerCommandCode::RestartServers));
    }
  };
  const std::string line = std::string(" Prich=") + static_cast<char>('0' + c.reason);
  ASSERT_TRUE(WaitForReport(line, 12000ms, tick)) << "no restart with reason " << int(c.reason);
  const auto report = broker().ReadLog("unk_tarv.log");
  EXPECT_TRUE(std::regex_match(report.back(), std::regex(R"(TimerStart: [\d.]+ [\d:]+  GlExcepCnt=0  Cntrest=1 Prich=\d)")))
      << report.back();

  // The restart closed every connection; new ones are served by the new servers.
  EXPECT_TRUE(client.ExpectClosed(kWait));
  for (auto& d : devices) {
    EXPECT_TRUE(d.ExpectClosed(kWait));
  }
  ASSERT_TRUE(broker().WaitForDebug("try active servers"));
  TestSocket again = ConnectClient();
  const auto counters = Counters(again);
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->restart_reason, c.reason);
  EXPECT_EQ(counters->restart_count, 1u);
  EXPECT_EQ(counters->devices, 0u);
  EXPECT_EQ(counters->exceptions, 0u);
  EXPECT_NE(counters->last_restart_time, 0u);
  TestSocket device = ConnectDevice(20);
  EXPECT_EQ(broker().Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RestartReasonTest,
    ::testing::Values(
        // No DeviceIdPacket for an hour: the watchdog asks (its probe of the client port succeeds).
        RestartCase{"NoIdPackets", {}, 0, false, false, 6},
        // Two periodic tests (every 2 s) in a row without a device.
        RestartCase{"NoDevicesTwice", {{"PeriodTest", "2000"}}, 0, true, false, 2},
        // MaxCC device connections at a periodic test.
        RestartCase{"TooManyConnections", {{"PeriodTest", "4500"}, {"MaxCC", "2"}}, 2, false, false, 7},
        RestartCase{"Command", {}, 0, true, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisionTest, HourWithoutClientsProbesTheClientPort) {
  StartBroker(Scaled(1000));
  TestSocket device = ConnectDevice(30);
  const auto end = Clock::now() + 12000ms;
  while (broker().CountDebug("Except: Hour without clients") < 2 && Clock::now() < end) {
    device.Send(IdPacket(30));
    std::this_thread::sleep_for(200ms);
  }
  // The probe is an accepted client connection; each success renews the time of the last client.
  EXPECT_GE(broker().CountDebug("Except: Hour without clients"), 2);
  EXPECT_GE(broker().CountDebug("c_client"), 2);
  EXPECT_EQ(broker().CountDebug("not responded"), 0);
  EXPECT_EQ(broker().CountDebug("TimerStart"), 0);
  EXPECT_FALSE(HasLine(broker().ReadLog("unk_tarv.log"), "TimerStart"));
  EXPECT_EQ(broker().Stop(), 0);
}

TEST_F(SupervisionTest, FailedSendsOverLimitExceptsRestartTheServers) {
  StartBroker(Scaled(1000, {{"LimitExcepts", "0"}}));
  TestSocket device = ConnectDevice(40);
  KeepAlive(device, 40, 4000ms);  // past the restart spacing from the start
  // The next pass may ask for the restart while the flood goes on, and close the flood's connections.
  FloodDevice(broker(), device, 40, 0, 50);
  ASSERT_TRUE(WaitForReport(" Prich=4", kWait));
  EXPECT_TRUE(broker().WaitForDebug("Count Except> Limit. Try restart"));
  ASSERT_TRUE(broker().WaitForDebug("try active servers"));
  TestSocket client = ConnectClient();
  const auto counters = Counters(client);
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->restart_reason, 4);
  EXPECT_EQ(counters->exceptions, 0u);
  EXPECT_EQ(broker().Stop(), 0);
}

// --- halts ---------------------------------------------------------------------------------------

std::optional<int> WaitForExit(BrokerProcess& broker) { return broker.process().Wait(15000ms); }

TEST(SupervisionHalt, RestartWithinTheSpacingFromTheStartHalts) {
  // Every pass a periodic test: the second one without devices asks for a restart 0.8 s after the start.
  BrokerProcess broker(Scaled(1000, {{"PeriodTest", "0"}}));
  ASSERT_TRUE(broker.Start());
  const auto code = WaitForExit(broker);
  ASSERT_TRUE(code) << "Dorvel kept running";
  EXPECT_EQ(*code, 1);
  const auto report = broker.ReadLog("unk_tarv.log");
  ASSERT_GE(report.size(), 2u);
  EXPECT_NE(report[report.size() - 2].find("TimerStart: "), std::string::npos);
  EXPECT_NE(report[report.size() - 2].find(" Prich=2"), std::string::npos);
  EXPECT_TRUE(std::regex_match(report.back(), std::regex(R"([\d.]+ [\d:]+ HALT_GlExcep)"))) << report.back();
  // The halt wrote the buffered lines and its reason, and no orderly stop followed.
  const auto log = broker.ReadLog("qorbroker.log");
  EXPECT_TRUE(HasLine(log, "Except:predTARV=0, Restart"));
  EXPECT_TRUE(HasLine(log, "HALT_GlExcep: Жесткий перезапуск"));
  EXPECT_FALSE(HasLine(log, "Выход"));
}

TEST(SupervisionHalt, RestartCommandSoonAfterTheStartHalts) {
  BrokerProcess broker(Scaled(100));
  ASSERT_TRUE(broker.Start());
  TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  ASSERT_TRUE(broker.WaitForDebug("c_client1"));
  ASSERT_TRUE(client.Send(BuildBrokerCommand(BrokerCommandCode::RestartServers)));
  const auto code = WaitForExit(broker);
  ASSERT_TRUE(code) << "Dorvel kept running";
  EXPECT_EQ(*code, 1);
  EXPECT_TRUE(HasLine(broker.ReadLog("unk_tarv.log"), " Prich=3"));
  EXPECT_TRUE(HasLine(broker.ReadLog("qorbroker.log"), "HALT_GlExcep: Жесткий перезапуск"));
}

TEST(SupervisionHalt, RestartWithMoreThan500ExceptionsHalts) {
  // The pass never asks for this restart; the command does, once the restart spacing has passed.
  BrokerProcess broker(Scaled(1000, {{"LimitExcepts", "100000"}}));
  ASSERT_TRUE(broker.Start());
  TestSocket device;
  ASSERT_TRUE(device.Connect(broker.device_port()));
  ASSERT_TRUE(device.Send(IdPacket(41)));
  ASSERT_TRUE(device.ReceiveExactly(kTimeReplySize));
  KeepAlive(device, 41, 4000ms);
  ASSERT_TRUE(FloodDevice(broker, device, 41, 500, 100)) << "too few failed sends";
  TestSocket client;
  ASSERT_TRUE(client.Connect(broker.client_port()));
  ASSERT_TRUE(client.Send(BuildBrokerCommand(BrokerCommandCode::RestartServers)));
  const auto code = WaitForExit(broker);
  ASSERT_TRUE(code) << "Dorvel kept running";
  EXPECT_EQ(*code, 1);
  const auto report = broker.ReadLog("unk_tarv.log");
  ASSERT_GE(report.size(), 2u);
  std::smatch m;
  const std::string& start = report[report.size() - 2];
  ASSERT_TRUE(std::regex_search(start, m, std::regex(R"(GlExcepCnt=(\d+)  Cntrest=1 Prich=3$)"))) << start;
  EXPECT_GT(std::stoi(m[1]), 500);
  EXPECT_NE(report.back().find(" HALT_GlExcep"), std::string::npos);
}

TEST(SupervisionHalt, WatchdogHaltsWhenThePassIsStuck) {
  // The main thread, and the loop with it, is held in a ptrace stop; the watchdog's thread runs on.
  BrokerProcess broker(Scaled(1000));
  ASSERT_TRUE(broker.Start());
  const pid_t main_thread = broker.process().pid();
  ASSERT_EQ(::ptrace(PTRACE_SEIZE, main_thread, nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, main_thread, nullptr, nullptr), 0) << std::strerror(errno);
  int status = 0;
  ASSERT_EQ(::waitpid(main_thread, &status, __WALL), main_thread);
  ASSERT_TRUE(WIFSTOPPED(status));
  const auto code = WaitForExit(broker);
  ASSERT_TRUE(code) << "Dorvel kept running";
  EXPECT_EQ(*code, 1);
  EXPECT_NE(broker.DebugOutput().find("HALT_Watchdog"), std::string::npos) << broker.DebugOutput();
}

TEST(SupervisionHalt, ServiceUnitRestartsTheBrokerAfterAHalt) {
  BrokerProcess broker;
  ASSERT_TRUE(broker.Start());
  std::error_code ec;
  const auto dorvel = std::filesystem::read_symlink("/proc/" + std::to_string(broker.process().pid()) + "/exe", ec);
  ASSERT_FALSE(ec);
  ASSERT_EQ(broker.Stop(), 0);

  const std::string units = broker.dir() + "/units";
  ASSERT_TRUE(std::filesystem::create_directory(units));
  ::setenv("DORVEL_UNIT_DIR", units.c_str(), 1);
  ChildProcess install;
  const bool started = install.Start(dorvel.string(), {"--settings", broker.dir() + "/settings.conf", "install", "silent"},
                                     broker.dir() + "/install.err", broker.dir() + "/install.out");
  ::unsetenv("DORVEL_UNIT_DIR");
  ASSERT_TRUE(started);
  EXPECT_EQ(install.Wait(10000ms), 0);
  std::ifstream unit(units + "/QorDIRIRadizi.service");
  std::stringstream text;
  text << unit.rdbuf();
  // A halt ends the process with exit code 1, which systemd counts as a failure.
  EXPECT_NE(text.str().find("\nRestart=on-failure\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tarv::testing
