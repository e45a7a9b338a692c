/*
 * Runs the load benchmark against three targets: a direct echo baseline, the anchor relay and
 * Dorvel. Each target gets its own generator threads, a storm of registering devices and 254
 * clients; every cell of pair count by payload is then run in turns, target by target, and reduced
 * to medians. Dorvel alone then gets isolation runs while a device is held, a device list is sent
 * and ExStat runs. Connect must come before RoundTripGrid and Isolation, which index each Load's
 * devices and clients. All targets disconnect before the relays stop, and the table is printed
 * last from each target's Figures map.
 */
#include "bench/bench_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/latency.h"
#include "bench/load_broker.h"
#include "bench/peers.h"
#include "platform/testing/process_usage.h"
#include "platform/this_process.h"
#include "protocol/broker_command.h"

namespace tarv::bench {
namespace {

using namespace std::chrono_literals;
using protocol::BrokerCommandCode;

// Three payloads by three pair counts make nine cells. The largest pair count equals the 254
// clients Connect opens.
constexpr std::size_t kPayloads[] = {0, 256, 2036};
constexpr unsigned kPairCounts[] = {1, 100, 254};
constexpr unsigned kIsolationPairs = 100;
constexpr std::size_t kIsolationPayload = 256;
constexpr auto kKeepAlive = 5s;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void SleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Polls every millisecond. It returns false only when the limit has passed and done is still
// false; done is checked first, so a late success still counts.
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
  // The callbacks run on the generator threads. last keeps the raw tick count of the moment the
  // n-th device finished, since the counter and the stamp are written there.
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
  // The tick count is turned back into a time point. A last reply 850 ms after start gives 850.0.
  return Seconds(Clock::time_point(Clock::duration(last.load())) - start) * 1000.0;
}

bool ConnectClients(Load& load, tcp::endpoint ep, unsigned n) {
  std::atomic<unsigned> up{0};
  for (unsigned i = 0; i < n; ++i) {
    auto c = std::make_shared<Client>(load.threads.Next());
    load.clients.push_back(c);
    c->Start(ep, [&up] { ++up; });
  }
  // Waits up to 10 s for every client. The 0.3 s pause follows whether or not they all came up.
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
    // Client i loops against device id i + 1, and device ids start at 1, so each pair has its own
    // device.
    for (unsigned i = 0; i < pairs; ++i) load.clients[i]->StartLoop(i + 1, payload, &running);
    SleepFor(span);
    running = false;
    // Elapsed time and CPU are taken when the loops are told to stop, before waiting for the last
    // round trips to finish.
    cell.seconds = Seconds(Clock::now() - start);
    cell.cpu_seconds = cpu() - cpu0;
    // Waits up to 6 s for every loop to go idle; a loop still busy afterwards is counted as
    // stalled.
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
  // Each round trip is two relayed frames: 10 000 samples over 2 s give 10 000 frames/s.
  cell.frames_per_second = 2.0 * static_cast<double>(cell.latency.count) / cell.seconds;
  return cell;
}

// For example, 100 pairs with 256 bytes give "100/256".
std::string CellName(unsigned pairs, std::size_t payload) {
  return std::to_string(pairs) + "/" + std::to_string(payload);
}

// One of the three things measured in turns: the direct baseline, the anchor relay or Dorvel, each with
// its own generator threads, devices and clients.
struct Target {
  std::string name;
  std::unique_ptr<LoadThreads> threads;
  std::unique_ptr<EchoProcess> echo;
  std::unique_ptr<BrokerProcess> relay;
  tcp::endpoint devices, clients;
  std::unique_ptr<Load> load;
  Figures f;
  // The baseline has no relay process, so its pid is 0, and memory and CPU figures are skipped for
  // it.
  pid_t pid() { return relay ? relay->process().pid() : 0; }
};

void Connect(const BenchOptions& o, Target& t) {
  std::fprintf(stderr, "%s: %u devices, 254 clients...\n", t.name.c_str(), o.devices);
  t.threads = std::make_unique<LoadThreads>(o.threads);
  t.load = std::make_unique<Load>(Load{*t.threads, {}, {}});
  const pid_t pid = t.pid();
  SleepFor(0.3);
  // Resident size before any device connects. ResidentBytes is in bytes, so the KB rows divide by
  // 1024 and the per-session row stays in bytes.
  const double rss0 = pid ? static_cast<double>(testing::ResidentBytes(pid)) : 0;
  if (auto ms = RegistrationStorm(*t.load, t.devices, o.devices)) t.f["registration"] = *ms;
  if (pid) {
    SleepFor(0.5);
    const double rss = static_cast<double>(testing::ResidentBytes(pid));
    t.f["rss idle"] = rss0 / 1024.0;
    t.f["rss sessions"] = rss / 1024.0;
    // For example, growth of 4 096 000 bytes over 1000 devices gives 4096 B per session.
    t.f["rss per session"] = (rss - rss0) / static_cast<double>(o.devices);
  }
  // 254 clients are always connected, whatever the device count, and a failure ends the whole run
  // by exception.
  if (!ConnectClients(*t.load, t.clients, 254)) throw std::runtime_error(t.name + ": clients did not connect");
}

// Every cell once for each target in turn, so that a change of the machine's load hits all three alike; each
// figure is the median over the rounds.
void RoundTripGrid(const BenchOptions& o, std::vector<Target*>& targets) {
  std::map<Target*, std::map<std::string, std::vector<double>>> rounds;
  // Targets are the innermost loop, so each cell runs on all three back to back before the next
  // cell.
  for (unsigned round = 0; round < o.rounds; ++round)
    for (unsigned pairs : kPairCounts)
      for (std::size_t payload : kPayloads)
        for (Target* t : targets) {
          const pid_t pid = t->pid();
          const Cell c = RoundTrips(*t->load, pairs, payload, o.seconds,
                                    [pid] { return pid ? testing::CpuSeconds(pid) : 0.0; });
          const std::string name = CellName(pairs, payload);
          auto& f = rounds[t];
          f["p50 " + name].push_back(c.latency.p50_us);
          f["p99 " + name].push_back(c.latency.p99_us);
          f["p99.9 " + name].push_back(c.latency.p999_us);
          // Round trips per second are half the frame rate.
          f["rt/s " + name].push_back(c.frames_per_second / 2);
          if (pid && c.cpu_seconds > 0)
            f["cpu " + name].push_back(c.cpu_seconds / (c.frames_per_second * c.seconds) * 1e6);
          // Throughput is taken only from the 254-pair, 256-byte cell.
          if (pairs == 254 && payload == 256) f["throughput"].push_back(c.frames_per_second);
          if (c.stalled) std::fprintf(stderr, "%s %s: %zu pairs stalled\n", t->name.c_str(), name.c_str(), c.stalled);
        }
  for (auto& [t, figures] : rounds)
    for (auto& [key, values] : figures) {
      std::sort(values.begin(), values.end());
      const std::size_t n = values.size();
      // The median: the middle value for an odd count, the mean of the two middle ones for an even
      // count. 3, 5, 8, 9 give 6.5.
      t->f[key] = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
}

// Unrelated pairs while Dorvel holds or sends something else.
void Isolation(const BenchOptions& o, Target& t) {
  // Clients 200 to 203 lie outside the 100 isolation pairs 0..99, so their traffic does not mix
  // with the measured loops.
  Load& load = *t.load;
  Figures& f = t.f;
  const auto isolation = [&](const std::string& name, double seconds) {
    const Cell c = RoundTrips(load, kIsolationPairs, kIsolationPayload, seconds);
    f["iso p50 " + name] = c.latency.p50_us;
    f["iso p99 " + name] = c.latency.p99_us;
  };
  isolation("idle", o.seconds);

  // Index 999 is device id 1000. With fewer devices, the last one is taken.
  Device& held = *load.devices[std::min<std::size_t>(999, load.devices.size() - 1)];  // not one of the pairs
  held.SetAnswering(false);
  load.clients[200]->Send(MakeFrame(1, held.Id(), 16));
  SleepFor(0.05);
  load.clients[201]->Send(MakeFrame(1, held.Id(), 16));  // waits for the busy window
  // The busy run lasts at most 4 s and the list run at least 4 s, whatever the cell length.
  isolation("busy", std::min(o.seconds, 4.0));
  held.SetAnswering(true);

  Client& lister = *load.clients[202];
  lister.Send(protocol::BuildBrokerCommand(BrokerCommandCode::ListDevices));
  isolation("list", std::max(o.seconds, 4.0));
  // Waits up to 25 s for the lister to receive at least 8 bytes per registered device, and only
  // reports if it falls short.
  if (!WaitUntil([&] { return lister.bytes_in.load() >= 8ull * o.devices; }, 25s))
    std::fprintf(stderr, "device list: %llu bytes\n", static_cast<unsigned long long>(lister.bytes_in.load()));

  load.clients[203]->Send(protocol::BuildBrokerCommand(BrokerCommandCode::ExStat, 0));
  isolation("exstat", o.seconds);
}

// Devices close before clients. Sync lets the generator threads act on the closes before the
// relays are stopped.
void Disconnect(Target& t) {
  for (auto& d : t.load->devices) d->Close();
  for (auto& c : t.load->clients) c->Close();
  t.threads->Sync();
}

// Takes the first "model name" line of /proc/cpuinfo and the text after ": ". With no such line
// the model stays "unknown CPU".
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

// A row with all limits 0 and no met check just prints figures. anchor_limit and base_limit are
// the highest Dorvel/anchor and Dorvel/baseline ratios accepted.
struct Row {
  std::string label, key, unit;
  double anchor_limit = 0, base_limit = 0;  // goals as ratios, 0 for none
  std::string goal;                         // a goal of its own on Dorvel's figure
  std::function<bool(double dorvel, const Figures&)> met;
  const char* reference = nullptr;  // Dorvel's own figure the ratio is taken to (isolation rows)
};

// %g drops trailing zeros, so 1.2 prints as "1.2" and 2 as "2".
std::string Limit(double x) {
  char b[16];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

void PrintTable(const BenchOptions& o, const Figures& base, const Figures& anchor, const Figures& dorvel) {
  std::vector<Row> rows;
  rows.push_back({"registration storm, " + std::to_string(o.devices) + " devices", "registration", "ms", 0, 0,
                  "< 1000 ms", [](double d, const Figures&) { return d < 1000; }});
  for (unsigned pairs : kPairCounts)
    for (std::size_t payload : kPayloads) {
      const std::string name = CellName(pairs, payload);
      // Ratio goals are set only on the 254-pair cells, and only when one generator thread was
      // used.
      const bool judged = pairs == 254 && o.threads == 1;
      rows.push_back({"round trip p50, pairs/payload " + name, "p50 " + name, "us", judged ? 1.2 : 0,
                      judged ? 2.5 : 0});
      rows.push_back({"round trip p99, pairs/payload " + name, "p99 " + name, "us", judged ? 1.3 : 0,
                      judged ? 4.0 : 0});
      rows.push_back({"round trip p99.9, pairs/payload " + name, "p99.9 " + name, "us"});
      rows.push_back({"round trips per second, pairs/payload " + name, "rt/s " + name, "1/s"});
      rows.push_back({"CPU per relayed frame, pairs/payload " + name, "cpu " + name, "us", judged ? 1.15 : 0});
    }
  // One generator thread is slower than a relay: relayed frames per second are judged with several.
  if (o.threads > 1)
    rows.push_back({"throughput, 254 pairs, 256 B", "throughput", "frames/s", 0, 0, ">= 100000",
                    [](double d, const Figures&) { return d >= 100000; }});
  else
    rows.push_back({"throughput, 254 pairs, 256 B", "throughput", "frames/s"});
  for (const char* what : {"busy", "list", "exstat"}) {
    const std::string k = what;
    const std::string label = k == "busy" ? "a device's busy window holds a frame"
                              : k == "list" ? "a " + std::to_string(o.devices) + "-device ListDevices is sent"
                                            : "ExStat for every device runs";
    for (const char* q : {"p50", "p99"}) {
      // Each isolation row is judged against Dorvel's idle figure for the same percentile, at most
      // twice it.
      const char* idle = std::string(q) == "p50" ? "iso p50 idle" : "iso p99 idle";
      rows.push_back({std::string("isolation ") + q + ": " + label, std::string("iso ") + q + " " + k, "us", 0, 0,
                      "<= 2 x idle", [idle](double d, const Figures& f) {
                        const auto it = f.find(idle);
                        return it != f.end() && d <= 2 * it->second;
                      },
                      idle});
    }
  }
  rows.push_back({"isolation p50: idle reference (100 pairs, 256 B)", "iso p50 idle", "us"});
  rows.push_back({"isolation p99: idle reference (100 pairs, 256 B)", "iso p99 idle", "us"});
  rows.push_back({"resident memory, 0 sessions", "rss idle", "KB"});
  rows.push_back({"resident memory, " + std::to_string(o.devices) + " idle sessions", "rss sessions", "KB"});
  rows.push_back({"resident memory per idle session", "rss per session", "B", 0, 0, "<= 8192 B",
                  [](double d, const Figures&) { return d <= 8192; }});

  std::printf("Dorvel under load: %s\n", Machine().c_str());
  std::printf("generator: %u thread%s per target (the goals are judged with 1); Dorvel DebugLevel=%u;\n", o.threads,
              o.threads == 1 ? "" : "s", o.debug_level);
  std::printf("%g s a cell, the three targets in turns, median of %u round%s\n", o.seconds, o.rounds,
              o.rounds == 1 ? "" : "s");
  std::printf("baseline: the same frames between a client socket and a device socket on loopback, no relay;\n");
  std::printf("anchor: tarv-anchor, a bare one-thread epoll relay; ratios: Dorvel / anchor, Dorvel / baseline\n");
  std::printf("(isolation rows: Dorvel / its own idle round trip)\n\n");
  std::printf("%-50s %-8s %10s %10s %10s %7s %7s  %s\n", "measure", "unit", "baseline", "anchor", "Dorvel", "/anchor",
              "/base", "goal");
  // A figure that is missing or not finite becomes empty and prints as "-".
  auto value = [](const Figures& f, const std::string& k) -> std::optional<double> {
    const auto it = f.find(k);
    if (it == f.end() || !std::isfinite(it->second)) return std::nullopt;
    return it->second;
  };
  auto number = [](std::optional<double> v, int width, int digits) {
    if (v) std::printf(" %*.*f", width, digits, *v); else std::printf(" %*s", width, "-");
  };
  for (const auto& r : rows) {
    const auto b = value(base, r.key), a = value(anchor, r.key), d = value(dorvel, r.key);
    std::printf("%-50s %-8s", r.label.c_str(), r.unit.c_str());
    number(b, 10, 1);
    number(a, 10, 1);
    number(d, 10, 1);
    std::optional<double> to_anchor, to_base;
    // A ratio is formed only when both figures exist and the divisor is positive.
    if (d && a && *a > 0) to_anchor = *d / *a;
    // Rows with a reference put Dorvel / its own idle figure in the /base column instead of Dorvel
    // / baseline.
    if (r.reference) {
      if (const auto ref = value(dorvel, r.reference); d && ref && *ref > 0) to_base = *d / *ref;
    } else if (d && b && *b > 0) {
      to_base = *d / *b;
    }
    number(to_anchor, 7, 2);
    number(to_base, 7, 2);
    std::string goal, verdict;
    // Goal texts are joined by ", " and verdicts by "/", e.g. "<= 1.2 x anchor, <= 2.5 x base:
    // ok/MISS".
    const auto add = [&](const std::string& text, bool ok) {
      goal += (goal.empty() ? "" : ", ") + text;
      verdict += (verdict.empty() ? "" : "/") + std::string(ok ? "ok" : "MISS");
    };
    if (r.anchor_limit > 0) add("<= " + Limit(r.anchor_limit) + " x anchor", to_anchor && *to_anchor <= r.anchor_limit);
    if (r.base_limit > 0) add("<= " + Limit(r.base_limit) + " x base", to_base && *to_base <= r.base_limit);
    // A missing Dorvel figure counts as MISS for a row's own goal.
    if (r.met) add(r.goal, d && r.met(*d, dorvel));
    if (goal.empty())
      std::printf("\n");
    else
      std::printf("  %s: %s\n", goal.c_str(), verdict.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunBenchmark(const BenchOptions& o) {
  // Several hundred devices and clients per target, three targets at once: the open-file limit is
  // raised first.
  platform::RaiseFileLimit();
  const auto at = [](int port) { return tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port)); };
  Target base{"baseline"}, anchor{"anchor"}, dorvel{"Dorvel"};
  ::mkdir((o.work_dir + "/anchor").c_str(), 0755);
  ::mkdir((o.work_dir + "/dorvel").c_str(), 0755);
  base.echo = std::make_unique<EchoProcess>(o.bench, o.threads, o.work_dir);
  // The echo process takes devices and clients on one port.
  base.devices = base.clients = at(base.echo->port());
  anchor.relay = StartAnchor(o.anchor, o.work_dir + "/anchor");
  anchor.devices = at(anchor.relay->device_port());
  anchor.clients = at(anchor.relay->client_port());
  dorvel.relay = StartLoadBroker(o.dorvel, o.debug_level, o.work_dir + "/dorvel");
  dorvel.devices = at(dorvel.relay->device_port());
  dorvel.clients = at(dorvel.relay->client_port());
  std::vector<Target*> targets{&base, &anchor, &dorvel};
  // All three targets connect first and stay connected through the whole grid, so their load is
  // present in every cell.
  for (Target* t : targets) Connect(o, *t);
  RoundTripGrid(o, targets);
  std::fprintf(stderr, "Dorvel: isolation...\n");
  Isolation(o, dorvel);
  // A Dorvel that ended is only reported; the table is still printed.
  if (!dorvel.relay->process().Running()) std::fprintf(stderr, "Dorvel ended during the run\n");
  // Connections close before the relays are stopped; the table is printed once both relays have
  // been stopped.
  for (Target* t : targets) Disconnect(*t);
  StopLoadBroker(*dorvel.relay);
  StopLoadBroker(*anchor.relay);
  PrintTable(o, base.f, anchor.f, dorvel.f);
  return 0;
}

}  // namespace tarv::bench
