#include "bench/bench_run.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "bench/latency.h"
#include "bench/load_broker.h"
#include "bench/peers.h"
#include "platform/this_process.h"
#include "broker/protocol/broker_command.h"
#include "broker/tests/support/process_usage.h"

namespace tarv::bench {
namespace {

using namespace std::chrono_literals;
using protocol::BrokerCommandCode;

constexpr std::size_t kPayloads[] = {0, 256, 2036};
constexpr unsigned kPairCounts[] = {1, 100, 254};
constexpr unsigned kIsolationPairs = 100;
constexpr std::size_t kIsolationPayload = 256;
constexpr auto kKeepAlive = 5s;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void SleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

template <typename Done>
bool WaitUntil(Done done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The figures of one run, by name; a missing figure prints as "-".
using Figures = std::map<std::string, double>;

struct Load {
  LoadThreads& threads;
  std::vector<std::shared_ptr<Device>> devices;
  std::vector<std::shared_ptr<Client>> clients;
};

// Devices 1..n connect and identify at once; milliseconds until the last TimeReply, or nothing.
std::optional<double> RegistrationStorm(Load& load, tcp::endpoint ep, unsigned n) {
  std::atomic<unsigned> done{0};
  std::atomic<Clock::rep> last{0};
  const auto start = Clock::now();
  for (unsigned i = 1; i <= n; ++i) {
    // The pairs' devices send no keep-alives: the broker takes a read that joins an identification
    // and a frame as neither, and the round trip would stall.
    const auto keepalive = i <= kPairCounts[2] ? 0s : kKeepAlive;
    auto d = std::make_shared<Device>(load.threads.Next(), Device::Options{i, 50000 + i, true, keepalive});
    load.devices.push_back(d);
  }
  for (auto& d : load.devices)
    d->Start(ep, [&done, &last, n] {
      if (++done == n) last = Clock::now().time_since_epoch().count();
    });
  if (!WaitUntil([&] { return done.load() == n; }, 30s)) {
    std::fprintf(stderr, "registration storm: %u of %u registered\n", done.load(), n);
    return std::nullopt;
  }
  return Seconds(Clock::time_point(Clock::duration(last.load())) - start) * 1000.0;
}

bool ConnectClients(Load& load, tcp::endpoint ep, unsigned n) {
  std::atomic<unsigned> up{0};
  for (unsigned i = 0; i < n; ++i) {
    auto c = std::make_shared<Client>(load.threads.Next());
    load.clients.push_back(c);
    c->Start(ep, [&up] { ++up; });
  }
  const bool ok = WaitUntil([&] { return up.load() == n; }, 10s);
  SleepFor(0.3);  // the broker places each one in a slot
  return ok;
}

struct Cell {
  Latency latency;
  double frames_per_second = 0;
  double seconds = 0;
  double cpu_seconds = 0;  // the broker's, over the measured span
  std::size_t stalled = 0;
};

// Pairs 0..pairs-1 run round trips (client i to device i + 1) for the given time after a warm-up.
Cell RoundTrips(Load& load, unsigned pairs, std::size_t payload, double seconds,
                const std::function<double()>& cpu = [] { return 0.0; }) {
  Cell cell;
  for (double span : {0.3, seconds}) {
    std::atomic<bool> running{true};
    const auto start = Clock::now();
    const double cpu0 = cpu();
    for (unsigned i = 0; i < pairs; ++i) load.clients[i]->StartLoop(i + 1, payload, &running);
    SleepFor(span);
    running = false;
    cell.seconds = Seconds(Clock::now() - start);
    cell.cpu_seconds = cpu() - cpu0;
    WaitUntil([&] {
      for (unsigned i = 0; i < pairs; ++i)
        if (!load.clients[i]->LoopIdle()) return false;
      return true;
    }, 6s);
    load.threads.Sync();
  }
  std::vector<std::uint32_t> all;
  for (unsigned i = 0; i < pairs; ++i) {
    auto& c = *load.clients[i];
    if (!c.LoopIdle()) ++cell.stalled;
    all.insert(all.end(), c.samples.begin(), c.samples.end());
  }
  cell.latency = Percentiles(std::move(all));
  cell.frames_per_second = 2.0 * static_cast<double>(cell.latency.count) / cell.seconds;
  return cell;
}

std::string CellName(unsigned pairs, std::size_t payload) {
  return std::to_string(pairs) + "/" + std::to_string(payload);
}

void RoundTripGrid(Load& load, Figures& f, const std::function<double()>& cpu) {
  for (unsigned pairs : kPairCounts) {
    for (std::size_t payload : kPayloads) {
      const Cell c = RoundTrips(load, pairs, payload, f["seconds"], cpu);
      const std::string name = CellName(pairs, payload);
      f["p50 " + name] = c.latency.p50_us;
      f["p99 " + name] = c.latency.p99_us;
      f["p99.9 " + name] = c.latency.p999_us;
      if (c.stalled) std::fprintf(stderr, "%s: %zu pairs stalled\n", name.c_str(), c.stalled);
      if (pairs == 254 && payload == 256) {
        f["throughput"] = c.frames_per_second;
        if (c.cpu_seconds > 0) f["cpu per frame"] = c.cpu_seconds / (c.frames_per_second * c.seconds) * 1e6;
      }
    }
  }
}

Figures RunBaseline(const BenchOptions& o) {
  Figures f;
  f["seconds"] = o.seconds;
  LoadThreads threads(o.threads);
  // The device side on threads of its own, as the broker is a process of its own.
  LoadThreads echo_threads(o.threads);
  asio::io_context accept_io;
  auto guard = asio::make_work_guard(accept_io);
  EchoServer echo(accept_io, echo_threads);
  std::thread accept_thread([&] { accept_io.run(); });
  Load load{threads, {}, {}};
  if (auto ms = RegistrationStorm(load, echo.Endpoint(), o.devices)) f["registration"] = *ms;
  if (ConnectClients(load, echo.Endpoint(), 254)) RoundTripGrid(load, f, [] { return 0.0; });
  f.erase("cpu per frame");
  for (auto& d : load.devices) d->Close();
  for (auto& c : load.clients) c->Close();
  threads.Sync();
  accept_io.stop();
  accept_thread.join();
  return f;
}

Figures RunBroker(const BenchOptions& o, unsigned debug_level) {
  Figures f;
  f["seconds"] = o.seconds;
  const std::string dir = o.work_dir + "/dl" + std::to_string(debug_level);
  ::mkdir(dir.c_str(), 0755);
  const auto broker = StartLoadBroker(o.dorvel, debug_level, dir);
  const pid_t pid = broker->process().pid();
  const tcp::endpoint devices(asio::ip::address_v4::loopback(), broker->device_port());
  const tcp::endpoint clients(asio::ip::address_v4::loopback(), broker->client_port());
  SleepFor(0.3);
  const double rss0 = static_cast<double>(testing::ResidentBytes(pid));
  f["rss idle"] = rss0 / 1024.0;

  LoadThreads threads(o.threads);
  Load load{threads, {}, {}};
  if (auto ms = RegistrationStorm(load, devices, o.devices)) f["registration"] = *ms;
  SleepFor(0.5);
  const double rss = static_cast<double>(testing::ResidentBytes(pid));
  f["rss sessions"] = rss / 1024.0;
  f["rss per session"] = (rss - rss0) / static_cast<double>(o.devices);
  if (!ConnectClients(load, clients, 254)) {
    std::fprintf(stderr, "clients did not connect\n");
    return f;
  }
  RoundTripGrid(load, f, [pid] { return testing::CpuSeconds(pid); });

  // Isolation: unrelated pairs while the broker holds or sends something else.
  const auto isolation = [&](const std::string& name, double seconds) {
    const Cell c = RoundTrips(load, kIsolationPairs, kIsolationPayload, seconds);
    f["iso p50 " + name] = c.latency.p50_us;
    f["iso p99 " + name] = c.latency.p99_us;
  };
  isolation("idle", o.seconds);

  Device& held = *load.devices[999];  // DeviceId 1000, not one of the pairs
  held.SetAnswering(false);
  load.clients[200]->Send(MakeFrame(1, held.Id(), 16));
  SleepFor(0.05);
  load.clients[201]->Send(MakeFrame(1, held.Id(), 16));  // waits for the busy window
  isolation("busy", std::min(o.seconds, 4.0));
  held.SetAnswering(true);

  Client& lister = *load.clients[202];
  lister.Send(protocol::BuildBrokerCommand(BrokerCommandCode::ListDevices));
  isolation("list", std::max(o.seconds, 4.0));
  if (!WaitUntil([&] { return lister.bytes_in.load() >= 8ull * o.devices; }, 25s))
    std::fprintf(stderr, "device list: %llu bytes\n", static_cast<unsigned long long>(lister.bytes_in.load()));

  load.clients[203]->Send(protocol::BuildBrokerCommand(BrokerCommandCode::ExStat, 0));
  isolation("exstat", o.seconds);

  if (!broker->process().Running()) std::fprintf(stderr, "Dorvel ended during the run\n");
  for (auto& d : load.devices) d->Close();
  for (auto& c : load.clients) c->Close();
  threads.Sync();
  StopLoadBroker(*broker);
  return f;
}

std::string Machine() {
  std::ifstream f("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(f, line))
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  return std::to_string(std::thread::hardware_concurrency()) + " cores (nproc), " + model;
}

struct Row {
  std::string label, key, unit;
  std::string goal;  // text
  // true when the broker's figure meets the goal, given it and the baseline (and the idle reference)
  std::function<bool(double broker, double baseline, const Figures&)> met;
  bool against_idle = false;  // ratio to the broker's own idle round trip rather than the baseline
};

void PrintTable(const BenchOptions& o, const Figures& base, const std::vector<Figures>& runs) {
  std::vector<Row> rows;
  rows.push_back({"registration storm, " + std::to_string(o.devices) + " devices", "registration", "ms", "< 1000 ms",
                  [](double b, double, const Figures&) { return b < 1000; }});
  for (unsigned pairs : kPairCounts)
    for (std::size_t payload : kPayloads) {
      const std::string name = CellName(pairs, payload);
      for (const char* q : {"p50", "p99", "p99.9"}) {
        Row r{std::string("round trip ") + q + ", pairs/payload " + name, std::string(q) + " " + name, "us", "", {}};
        if (pairs == 254 && std::string(q) == "p50") {
          r.goal = "<= 2.5 x base";
          r.met = [](double b, double a, const Figures&) { return b <= 2.5 * a; };
        } else if (pairs == 254 && std::string(q) == "p99") {
          r.goal = "<= 4 x base";
          r.met = [](double b, double a, const Figures&) { return b <= 4 * a; };
        }
        rows.push_back(r);
      }
    }
  rows.push_back({"throughput, 254 pairs, 256 B", "throughput", "frames/s", ">= 100000",
                  [](double b, double, const Figures&) { return b >= 100000; }});
  rows.push_back({"broker CPU per relayed frame", "cpu per frame", "us", "", {}});
  for (const char* what : {"busy", "list", "exstat"}) {
    const std::string k = what;
    const std::string label = k == "busy" ? "a device's busy window holds a frame"
                              : k == "list" ? "a " + std::to_string(o.devices) + "-device ListDevices is sent"
                                            : "ExStat for every device runs";
    for (const char* q : {"p50", "p99"}) {
      const std::string idle = std::string("iso ") + q + " idle";
      rows.push_back({std::string("isolation ") + q + ": " + label, std::string("iso ") + q + " " + k, "us",
                      "<= 2 x idle", [idle](double b, double, const Figures& f) {
                        const auto it = f.find(idle);
                        return it != f.end() && b <= 2 * it->second;
                      },
                      true});
    }
  }
  rows.push_back({"isolation p50: idle reference (100 pairs, 256 B)", "iso p50 idle", "us", "", {}});
  rows.push_back({"isolation p99: idle reference (100 pairs, 256 B)", "iso p99 idle", "us", "", {}});
  rows.push_back({"resident memory, 0 sessions", "rss idle", "KB", "", {}});
  rows.push_back({"resident memory, " + std::to_string(o.devices) + " idle sessions", "rss sessions", "KB", "", {}});
  rows.push_back({"resident memory per idle session", "rss per session", "B", "<= 8192 B",
                  [](double b, double, const Figures&) { return b <= 8192; }});

  std::printf("Dorvel under load: %s\n", Machine().c_str());
  std::printf("baseline: the same frames between a client socket and a device socket on loopback, no broker;\n");
  std::printf("ratios: broker / baseline (isolation rows: broker / the broker's own idle round trip)\n\n");
  std::printf("%-58s %-9s %10s", "measure", "unit", "baseline");
  for (unsigned dl : o.debug_levels) std::printf(" %10s %7s", ("DL=" + std::to_string(dl)).c_str(), "ratio");
  std::printf("  %s\n", "goal");
  auto value = [](const Figures& f, const std::string& k) -> std::optional<double> {
    const auto it = f.find(k);
    if (it == f.end() || !std::isfinite(it->second)) return std::nullopt;
    return it->second;
  };
  for (const auto& r : rows) {
    const auto b = r.against_idle ? std::nullopt : value(base, r.key);
    std::printf("%-58s %-9s ", r.label.c_str(), r.unit.c_str());
    if (b) std::printf("%10.1f", *b); else std::printf("%10s", "-");
    std::string verdict;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto v = value(runs[i], r.key);
      std::optional<double> ref = b;
      if (r.against_idle) ref = value(runs[i], (r.key.rfind("iso p50", 0) == 0 ? "iso p50 idle" : "iso p99 idle"));
      if (v) std::printf(" %10.1f", *v); else std::printf(" %10s", "-");
      if (v && ref && *ref > 0) std::printf(" %7.2f", *v / *ref); else std::printf(" %7s", "-");
      if (r.met) {
        const bool ok = v && r.met(*v, b.value_or(0), runs[i]);
        verdict += (verdict.empty() ? "" : "/") + std::string(ok ? "ok" : "MISS");
      }
    }
    std::printf("  %s%s%s\n", r.goal.c_str(), verdict.empty() ? "" : ": ", verdict.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunBenchmark(const BenchOptions& o) {
  platform::RaiseFileLimit();
  std::fprintf(stderr, "baseline...\n");
  const Figures base = RunBaseline(o);
  std::vector<Figures> runs;
  for (unsigned dl : o.debug_levels) {
    std::fprintf(stderr, "Dorvel DebugLevel=%u...\n", dl);
    runs.push_back(RunBroker(o, dl));
  }
  PrintTable(o, base, runs);
  return 0;
}

}  // namespace tarv::bench
