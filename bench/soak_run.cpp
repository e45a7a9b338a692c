#include "bench/soak_run.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "bench/load_broker.h"
#include "bench/peers.h"
#include "bench/soak_log.h"
#include "platform/testing/process_usage.h"
#include "platform/this_process.h"
#include "protocol/broker_command.h"

namespace tarv::bench {
namespace {

using namespace std::chrono_literals;
using protocol::BrokerCommandCode;

constexpr unsigned kStablePairs = 8;
constexpr std::uint32_t kStableIdBase = 900000;
constexpr unsigned kMaxClients = 24;
// A stable frame without its answer this long after its send is lost (the busy window is 5 s).
constexpr auto kAnswerLimit = 10s;

// A connection that writes bytes and goes: random and malformed input on any port.
void Spray(std::uint16_t port, const Bytes& bytes, bool reset) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (reset) {
      const linger l{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
  }
  ::close(fd);
}

struct Levels {
  std::size_t files = 0;
  std::uint64_t resident = 0;
};

Levels Measure(BrokerProcess& broker) {
  std::this_thread::sleep_for(3s);  // removals and linger timers run out
  const pid_t pid = broker.process().pid();
  return {testing::OpenFiles(pid), testing::ResidentBytes(pid)};
}

class Churn {
 public:
  Churn(LoadThreads& threads, BrokerProcess& broker, unsigned devices, unsigned seed)
      : threads_(threads), broker_(broker), max_devices_(devices), rng_(seed) {}

  void Step() {
    const unsigned action = Pick(100);
    if (action < 25) NewDevice();
    else if (action < 33) Reidentify();
    else if (action < 41) Vanish();
    else if (action < 48) ClientComeOrGo();
    else if (action < 68) FrameToDevice();
    else if (action < 74) JunkFromPeer();
    else if (action < 84) SprayPort();
    else Command();
  }

  // Every churn peer goes; the stable pairs stay.
  void CloseAll() {
    for (auto& d : devices_) d->Close();
    for (auto& c : clients_) c->Close();
    for (auto& d : silent_) d->Close();
    silent_.clear();
    devices_.clear();
    clients_.clear();
  }

  std::uint64_t commands = 0, sprays = 0, vanished = 0;

 private:
  unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  tcp::endpoint Port(std::uint16_t p) const { return {asio::ip::address_v4::loopback(), p}; }

  void NewDevice() {
    if (devices_.size() >= max_devices_) return Vanish();
    // Ids repeat, so a new connection often takes over a registered session.
    const std::uint32_t id = 1 + Pick(max_devices_ * 3 / 2);
    Device::Options o{id, Pick(4) ? 70000 + id : 0, Pick(5) != 0, std::chrono::milliseconds(Pick(2) ? 0 : 500 + Pick(3000))};
    auto d = std::make_shared<Device>(threads_.Next(), o);
    if (Pick(2)) d->SetSplitting(1 + Pick(1000));
    d->Start(Port(broker_.device_port()));
    devices_.push_back(d);
  }

  void Reidentify() {
    if (!devices_.empty()) devices_[Pick(static_cast<unsigned>(devices_.size()))]->Reidentify();
  }

  void Vanish() {
    if (devices_.empty()) return;
    const std::size_t i = Pick(static_cast<unsigned>(devices_.size()));
    if (Pick(2)) {
      devices_[i]->Close();
    } else {
      devices_[i]->Silence();
      silent_.push_back(devices_[i]);  // closed later, without a goodbye having been said
      if (silent_.size() > 50) {
        silent_.front()->Close();
        silent_.erase(silent_.begin());
      }
    }
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
    ++vanished;
  }

  void ClientComeOrGo() {
    if (clients_.size() < kMaxClients && (clients_.empty() || Pick(2))) {
      auto c = std::make_shared<Client>(threads_.Next());
      c->Start(Port(broker_.client_port()));
      clients_.push_back(c);
    } else if (!clients_.empty()) {
      const std::size_t i = Pick(static_cast<unsigned>(clients_.size()));
      clients_[i]->Close();
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  Client* AnyClient() { return clients_.empty() ? nullptr : clients_[Pick(static_cast<unsigned>(clients_.size()))].get(); }

  void FrameToDevice() {
    Client* c = AnyClient();
    if (!c) return;
    const std::uint32_t id = 1 + Pick(max_devices_ * 2);  // some without a session: NotFoundFrame
    Bytes frame = MakeFrame(static_cast<std::uint8_t>(Pick(256)), id, Pick(4) ? Pick(300) : Pick(2037));
    if (Pick(4) == 0) {  // two frames joined in one write
      const Bytes more = MakeFrame(1, id, Pick(100));
      frame.insert(frame.end(), more.begin(), more.end());
    }
    c->Send(std::move(frame));
  }

  Bytes RandomBytes(std::size_t max) {
    Bytes b(1 + Pick(static_cast<unsigned>(max)));
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
    if (b.size() >= 3 && Pick(3) == 0) std::copy(protocol::kMagic, protocol::kMagic + 3, b.begin());
    // As a command: not one that ends or restarts the broker (see Command).
    if (protocol::HasMagic(b.data(), b.size()) && b.size() >= 4) b[3] = static_cast<std::uint8_t>(1 + Pick(8));
    if (b.size() >= 8 && Pick(3) == 0) {
      b[1] = Pick(2) ? 0x41 : 0x42;  // a frame start with a length that may lie
      b[7] = static_cast<std::uint8_t>(Pick(9));
    }
    return b;
  }

  void JunkFromPeer() {
    if (Pick(2) && !devices_.empty()) {
      devices_[Pick(static_cast<unsigned>(devices_.size()))]->Send(RandomBytes(1500));
    } else if (Client* c = AnyClient()) {
      c->Send(RandomBytes(2100));
    }
  }

  void SprayPort() {
    const int ports[] = {broker_.client_port(), broker_.device_port(), broker_.contact_port(), broker_.event_port()};
    Spray(static_cast<std::uint16_t>(ports[Pick(4)]), RandomBytes(3000), Pick(2) != 0);
    ++sprays;
  }

  void Command() {
    Client* c = AnyClient();
    if (!c) return;
    // Every code and two unknown ones, but none that ends or restarts the broker within the run: no
    // RestartServers (9) or HaltBroker (15), and exception limits and test periods kept high.
    const auto code = static_cast<std::uint8_t>(1 + Pick(protocol::kLastCommandCode + 2));
    std::uint32_t parameter = Pick(2) ? 0 : 1 + Pick(max_devices_ * 2);
    if (code == 9 || code == 15) return;
    if (code == 14) parameter = 1000 + Pick(1000);
    if (code == 16) parameter = 3590 + Pick(1000);
    // Levels 1 to 3 or the busy reset: never 0, which would leave a loss without the broker's lines.
    if (code == 2) parameter = protocol::ByteSevenParameter(static_cast<std::uint8_t>(1 + Pick(4)));
    if (code == 4) parameter = 0;
    if (code == 3 && parameter == 0 && Pick(10)) parameter = 1;  // every-device ExStat takes long
    c->Send(protocol::BuildBrokerCommand(static_cast<BrokerCommandCode>(code), parameter));
    ++commands;
  }

  LoadThreads& threads_;
  BrokerProcess& broker_;
  unsigned max_devices_;
  std::mt19937 rng_;
  std::vector<std::shared_ptr<Device>> devices_, silent_;
  std::vector<std::shared_ptr<Client>> clients_;
};

std::string TimeText(WallMs ms) {
  if (ms == 0) return "-";
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

std::string ClosedText(WallMs by_broker) {
  return by_broker ? "closed by the broker at " + TimeText(by_broker) : "open";
}

// A lost stable frame with what was known when it was given up: the pair's connections and the broker's lines.
struct NamedLoss {
  std::size_t pair = 0;
  LoopLoss loss;
  WallMs client_closed = 0, device_closed = 0;
  std::vector<SeenLine> device_lines, broker_lines;
  std::string allowed;  // the churn's command that ended the device's session, when one did
};

// The broker hands an incomplete client message on as it stands after this long.
constexpr std::int64_t kMessageCompletionMs = 1000;

// What lets a loss pass: a churn command that ended the device's session, a restart of the servers, or the
// soak's own client that stalled between the pieces of the frame.
std::string AllowedCause(const NamedLoss& n, std::uint32_t device_id) {
  if (n.loss.write_ms >= kMessageCompletionMs)
    return "the soak's client took " + std::to_string(n.loss.write_ms) +
           " ms to write the frame's pieces: the broker took the first as a whole message";
  const std::string disconnect = "Hand disconnect for " + std::to_string(device_id);
  for (const auto* lines : {&n.device_lines, &n.broker_lines})
    for (const auto& l : *lines)
      if (l.read >= n.loss.sent && (l.text.find(disconnect) != std::string::npos ||
                                    l.text.find("try servers free") != std::string::npos))
        return l.text;
  return {};
}

void PrintLines(const char* title, const std::vector<SeenLine>& lines, std::size_t head, std::size_t tail) {
  std::printf("    %s: %zu\n", title, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == head && lines.size() > head + tail) {
      std::printf("      ... %zu more\n", lines.size() - head - tail);
      i = lines.size() - tail;
    }
    std::printf("      %s  %s\n", TimeText(lines[i].read).c_str(), lines[i].text.c_str());
  }
}

void PrintLoss(std::size_t number, const NamedLoss& n, std::uint32_t device_id, unsigned slot) {
  std::printf("soak: loss %zu: pair %zu (device %u, client slot %u), frame %u sent %s: %s, given up at %s%s\n",
              number, n.pair, device_id, slot, n.loss.sequence, TimeText(n.loss.sent).c_str(),
              LossKindText(n.loss.kind), TimeText(n.loss.seen).c_str(),
              n.loss.late ? (", its answer came at " + TimeText(n.loss.late)).c_str() : "");
  std::printf("    client connection %s; device connection %s; the client wrote the frame in %lld ms\n",
              ClosedText(n.client_closed).c_str(), ClosedText(n.device_closed).c_str(),
              static_cast<long long>(n.loss.write_ms));
  std::printf("    %s\n", n.allowed.empty() ? "unexplained: no churn command ended the session"
                                            : ("allowed: " + n.allowed).c_str());
  // The pair sends nothing more until the frame is given up: the last lines show what became of it.
  PrintLines("broker lines about the device and the slot, read from 0.5 s before the send", n.device_lines, 5, 40);
  PrintLines("broker-wide lines meanwhile", n.broker_lines, 30, 10);
}

}  // namespace

int RunSoak(const SoakOptions& o) {
  platform::RaiseFileLimit();
  const auto owned = StartLoadBroker(o.dorvel, 1, o.work_dir);
  BrokerProcess& broker = *owned;
  const tcp::endpoint devices(asio::ip::address_v4::loopback(), broker.device_port());
  const tcp::endpoint clients(asio::ip::address_v4::loopback(), broker.client_port());
  const Levels start = Measure(broker);
  std::printf("soak: %.0f s, broker pid %d, idle: %zu files, %llu KB\n", o.seconds, broker.process().pid(),
              start.files, static_cast<unsigned long long>(start.resident / 1024));
  std::printf("soak: broker output %s\n", broker.debug_path().c_str());
  std::fflush(stdout);

  std::vector<std::uint32_t> stable_ids;
  for (unsigned i = 0; i < kStablePairs; ++i) stable_ids.push_back(kStableIdBase + i);
  SoakLogWatch watch(broker.debug_path(), stable_ids);

  LoadThreads threads(4);
  // Pairs that never churn: every frame they send must come back.
  std::vector<std::shared_ptr<Device>> stable_devices;
  std::vector<std::shared_ptr<Client>> stable_clients;
  std::mutex losses_mutex;
  std::vector<NamedLoss> losses;
  // Names a loss with what is known when it is given up.
  auto name_loss = [&](std::size_t pair, const LoopLoss& loss) {
    NamedLoss n;
    n.pair = pair;
    n.loss = loss;
    n.client_closed = stable_clients[pair]->closed_by_broker;
    n.device_closed = stable_devices[pair]->closed_by_broker;
    n.device_lines = watch.DeviceLines(pair, loss.sent - 500);
    n.broker_lines = watch.BrokerLines(loss.sent - 500, loss.seen);
    n.allowed = AllowedCause(n, stable_ids[pair]);
    std::lock_guard lock(losses_mutex);
    losses.push_back(std::move(n));
  };
  std::atomic<unsigned> up{0};
  for (unsigned i = 0; i < kStablePairs; ++i) {
    auto d = std::make_shared<Device>(threads.Next(), Device::Options{kStableIdBase + i, 0, true, 0ms});
    d->SetSplitting(11 + i);
    d->Start(devices, [&up] { ++up; });
    stable_devices.push_back(d);
    auto c = std::make_shared<Client>(threads.Next());
    c->SetSplitting(101 + i);
    c->SetLossLimit(kAnswerLimit, [&name_loss, i](const LoopLoss& loss) { name_loss(i, loss); });
    c->Start(clients, [&up] { ++up; });
    stable_clients.push_back(c);
  }
  while (up < 2 * kStablePairs) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  std::atomic<bool> running{true};
  for (unsigned i = 0; i < kStablePairs; ++i)
    stable_clients[i]->StartLoop(kStableIdBase + i, 40 + 130 * i, &running);

  std::vector<unsigned> watched_slots(kStablePairs, 0);
  Churn churn(threads, broker, o.devices, 20240517);
  const auto warm_end = Clock::now() + std::chrono::duration<double>(o.seconds * 0.2);
  const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
  Levels warm{};
  bool warmed = false;
  while (Clock::now() < end && broker.process().Running()) {
    for (int k = 0; k < 4; ++k) churn.Step();
    std::this_thread::sleep_for(2ms);
    for (unsigned i = 0; i < kStablePairs; ++i)
      if (const unsigned slot = stable_clients[i]->slot; slot != watched_slots[i]) watch.WatchSlot(i, watched_slots[i] = slot);
    if (!warmed && Clock::now() > warm_end) {
      churn.CloseAll();
      warm = Measure(broker);
      warmed = true;
      std::printf("soak: idle after warm-up: %zu files, %llu KB\n", warm.files,
                  static_cast<unsigned long long>(warm.resident / 1024));
    }
  }
  churn.CloseAll();
  running = false;
  bool ok = broker.process().Running();
  if (!ok) std::printf("soak: FAIL Dorvel ended during the run\n");

  // Each stable loop ends once its last frame came back or was given up.
  const auto stop_by = Clock::now() + kAnswerLimit + 2s;
  auto all_idle = [&] {
    for (auto& c : stable_clients)
      if (!c->LoopIdle()) return false;
    return true;
  };
  while (!all_idle() && Clock::now() < stop_by) std::this_thread::sleep_for(10ms);
  threads.Sync();
  // A frame still in flight now never came back.
  watch.CatchUp();
  for (unsigned i = 0; i < kStablePairs; ++i) {
    if (stable_clients[i]->LoopIdle()) continue;
    LoopLoss loss = stable_clients[i]->InFlight();
    loss.seen = WallNow();
    name_loss(i, loss);
  }
  threads.Sync();
  std::uint64_t sent = 0, answered = 0, late = 0;
  for (auto& c : stable_clients) {
    sent += c->LoopSent();
    answered += c->samples.size();
    for (const auto& l : c->losses) late += l.late != 0;
  }
  std::printf("soak: stable pairs: %llu frames sent, %llu answered; %llu commands, %llu sprays, %llu devices vanished\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(answered),
              static_cast<unsigned long long>(churn.commands), static_cast<unsigned long long>(churn.sprays),
              static_cast<unsigned long long>(churn.vanished));
  std::size_t allowed = 0, unexplained = 0;
  for (std::size_t k = 0; k < losses.size(); ++k) {
    NamedLoss& n = losses[k];
    // An answer that came after the frame was given up (read now, after the sync).
    for (const auto& l : stable_clients[n.pair]->losses)
      if (l.sequence == n.loss.sequence) n.loss.late = l.late;
    PrintLoss(k + 1, n, stable_ids[n.pair], stable_clients[n.pair]->slot);
    ++(n.allowed.empty() ? unexplained : allowed);
  }
  std::printf("soak: lost frames: %zu allowed (named above with their cause), %zu unexplained; %llu answers came late\n",
              allowed, unexplained, static_cast<unsigned long long>(late));
  if (sent == 0 || answered + losses.size() != sent) {
    std::printf("soak: FAIL %llu frames sent, %llu answered and %zu lost do not add up\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(answered), losses.size());
    ok = false;
  }
  if (unexplained > 0) {
    std::printf("soak: FAIL %zu frames lost without a cause the churn gave\n", unexplained);
    ok = false;
  }
  for (auto& d : stable_devices) d->Close();
  for (auto& c : stable_clients) c->Close();
  threads.Sync();
  const Levels last = Measure(broker);
  std::printf("soak: idle at the end: %zu files, %llu KB\n", last.files,
              static_cast<unsigned long long>(last.resident / 1024));
  if (last.files > start.files) {
    std::printf("soak: FAIL %zu file descriptors more than at the start\n", last.files - start.files);
    ok = false;
  }
  // The allocator keeps some pages: memory is back when it is no higher than after the warm-up.
  if (warmed && last.resident > warm.resident + warm.resident / 5 + (4u << 20)) {
    std::printf("soak: FAIL resident memory grew from %llu KB to %llu KB\n",
                static_cast<unsigned long long>(warm.resident / 1024),
                static_cast<unsigned long long>(last.resident / 1024));
    ok = false;
  }
  const int status = StopLoadBroker(broker);
  std::printf("soak: Dorvel exit status %d\n", status);
  if (status != 0) ok = false;
  std::printf("soak: %s\n", ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
  return ok ? 0 : 1;
}

}  // namespace tarv::bench
