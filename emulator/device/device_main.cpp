// tarv-emu device: a TARV-5 on the broker's device port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/device/device_model.h"
#include "emulator/device/serial_peer.h"
#include "emulator/options.h"
#include "platform/command_line.h"
#include "platform/read_file.h"
#include "platform/text_lines.h"
#include "platform/this_process.h"

namespace {

using tarv::emu::Bytes;
using tarv::emu::DeviceConfig;
using tarv::emu::DeviceModel;
using tarv::emu::ReplyMode;
using Clock = std::chrono::steady_clock;

// Gap between the pieces of a split answer, long enough for the broker to read them apart.
constexpr auto kSplitGap = std::chrono::milliseconds(50);

constexpr const char* kUsage =
    "usage: tarv-emu device [options]\n"
    "  --host ADDR           broker address (127.0.0.1)\n"
    "  --port N              broker device port (required)\n"
    "  --id N                DeviceId (1)\n"
    "  --serial N            FactorySerial; without it the 8-byte identification is sent\n"
    "  --state N             IdState of the identification (0)\n"
    "  --keepalive-ms N      repeat the identification every N ms; 0 = only once (0)\n"
    "  --reply MODE          answer to class A frames: echo, hex:<HEX> (fixed payload), none, or console\n"
    "                        (the console's answer for the CONSOLE port, echo for the others) (echo)\n"
    "  --reply-delay-ms N    wait N ms before each answer (0)\n"
    "  --split N             send each answer in N pieces, 50 ms apart, the first at least 12 bytes (1)\n"
    "  --answers N           answer each class A frame with N frames, in one write (1)\n"
    "  --answers-apart       ... each of them in a write of its own, 50 ms apart\n"
    "  --answer-size N       payload of each class A answer, 0 to 2047: the reply's bytes repeated\n"
    "  --show-payload        each frame line ends with data=<HEX>, the frame's payload\n"
    "  --stats TEXT          statistics text for the statistics request\n"
    "  --ping-answer A       answer to modem_con: TRUE, FALSE or none (TRUE)\n"
    "  --exit-after-ms N     close and end after N ms; 0 = run until the broker closes (0)\n"
    "  --count N             N devices on N connections, IDs and serials counting up from --id and --serial (1)\n"
    "  --stats-file FILE     device k answers the statistics request with line k of FILE (UTF-8), cycling\n"
    "  --rs485 PEER          hand RS485 payloads to PEER and answer with what it says: COMn (a pseudo-terminal\n"
    "                        linked as <COM folder>/COMn, at the frame's BaudIndex) or tcp:HOST:PORT\n"
    "  --rs232 PEER          ... the same for RS232\n"
    "  --peer-wait-ms N      wait for the first byte of a peer's answer (1000)\n"
    "  --peer-quiet-ms N     silence that ends a peer's answer (30)\n"
    "Prints one line per event: connected, time ..., refused, frame ..., ping, closed; with --count above 1\n"
    "each line begins with the device's ID, and \"exit\" or \"closed\" comes once, when all are done.\n";

// Command-line settings for the whole run. The device field is the template that each emulated
// device copies and then offsets by its index.
struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  DeviceConfig device;
  long keepalive_ms = 0;
  long reply_delay_ms = 0;
  long split = 1;
  long exit_after_ms = 0;
  long count = 1;
  std::vector<std::string> stats_lines;  // from --stats-file
  std::string rs485_peer, rs232_peer;
  tarv::emu::PeerTiming peer_timing;
};

// The lines of a file, without their CR LF, LF or CR ends; false when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  // An empty file also gives false, because the result depends on at least one line having been
  // collected.
  std::string text;
  if (tarv::platform::ReadWholeFile(path, text) != 0) return false;
  tarv::platform::ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return !lines.empty();
}

// Returns an error text, empty when the options are good.
std::string ParseOptions(int argc, char** argv, Options& o, bool& help) {
  // The default is set before parsing so that a later --stats replaces it.
  o.device.stats_text = tarv::emu::kDefaultStatsText;
  // The two listed options are flags and take no value. Every other option reaches the callback
  // with its value, and a non-empty returned text ends parsing as the error.
  const std::string error = tarv::emu::ReadOptions(argc, argv, {"--answers-apart", "--show-payload"}, help, [&](const std::string& name,
                                                                            const std::string& value) -> std::string {
    unsigned long long n = 0;
    // number() stores the value in n and is false above max, so the chain moves on. For example,
    // --port 70000 fails here, matches no later name and ends in "bad option". The n > 0 tests on
    // --split, --answers, --count and --peer-quiet-ms reject zero the same way.
    const auto number = [&](unsigned long long max) { return tarv::emu::ParseNumber(value, max, n); };
    if (name == "--host") o.host = value;
    else if (name == "--port" && number(65535)) o.port = static_cast<int>(n);
    else if (name == "--id" && number(0xFFFFFFFF)) o.device.device_id = static_cast<std::uint32_t>(n);
    else if (name == "--serial" && number(0xFFFFFFFF)) o.device.factory_serial = static_cast<std::uint32_t>(n);
    else if (name == "--state" && number(255)) o.device.id_state = static_cast<std::uint8_t>(n);
    else if (name == "--keepalive-ms" && number(86400000)) o.keepalive_ms = static_cast<long>(n);
    else if (name == "--reply-delay-ms" && number(600000)) o.reply_delay_ms = static_cast<long>(n);
    else if (name == "--split" && number(4096) && n > 0) o.split = static_cast<long>(n);
    else if (name == "--exit-after-ms" && number(86400000)) o.exit_after_ms = static_cast<long>(n);
    else if (name == "--answers" && number(64) && n > 0) o.device.answer_count = static_cast<int>(n);
    else if (name == "--answers-apart") o.device.answers_apart = true;
    else if (name == "--show-payload") o.device.show_payload = true;
    else if (name == "--answer-size" && number(2047)) o.device.answer_size = static_cast<std::size_t>(n);
    else if (name == "--stats") o.device.stats_text = value;
    else if (name == "--count" && number(20000) && n > 0) o.count = static_cast<long>(n);
    else if (name == "--rs485") o.rs485_peer = value;
    else if (name == "--rs232") o.rs232_peer = value;
    else if (name == "--peer-wait-ms" && number(600000)) o.peer_timing.answer_wait_ms = static_cast<int>(n);
    else if (name == "--peer-quiet-ms" && number(60000) && n > 0) o.peer_timing.quiet_ms = static_cast<int>(n);
    else if (name == "--stats-file") {
      // Lines from several --stats-file options are appended to the same list.
      if (!ReadLines(value, o.stats_lines)) return "cannot read --stats-file " + value;
    }
    else if (name == "--reply") {
      if (value == "echo") o.device.reply = ReplyMode::Echo;
      else if (value == "none") o.device.reply = ReplyMode::None;
      else if (value == "console") o.device.reply = ReplyMode::Console;
      else if (value.rfind("hex:", 0) == 0 && tarv::emu::ParseHex(value.substr(4))) {
        // ParseHex was already checked to succeed in the condition, so dereferencing here cannot
        // hit an empty optional.
        o.device.reply = ReplyMode::Fixed;
        o.device.fixed_payload = *tarv::emu::ParseHex(value.substr(4));
      } else {
        return "bad --reply " + value;
      }
    } else if (name == "--ping-answer") {
      // An empty ping_answer tells the model to send nothing back to a ping.
      if (value == "TRUE" || value == "FALSE") o.device.ping_answer = value;
      else if (value == "none") o.device.ping_answer.clear();
      else return "bad --ping-answer " + value;
    } else {
      return "bad option " + name + " " + value;
    }
    return {};
  });
  // With help asked for, the port check is skipped so that the usage text can be shown.
  if (!error.empty() || help) return error;
  // Port 0 is also what --port 0 gives, so it is refused the same way as a missing port.
  if (o.port == 0) return "--port is required";
  return {};
}

void Print(const std::string& line) {
  // Flushed after every line so that a program reading this output sees each event as it happens.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Loops until every byte is out, because send may take only part of the buffer. MSG_NOSIGNAL turns
// a closed connection into an error instead of SIGPIPE. A return of 0 also counts as failure, so
// the loop cannot spin.
bool SendAll(int fd, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Connects in blocking mode and returns the socket, or -1 after printing why. TCP_NODELAY sends
// small frames at once instead of holding them back to merge.
int Connect(const Options& o) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(o.port));
  if (::inet_pton(AF_INET, o.host.c_str(), &addr.sin_addr) != 1) {
    std::fprintf(stderr, "tarv-emu: bad address %s\n", o.host.c_str());
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "tarv-emu: connect %s:%d: %s\n", o.host.c_str(), o.port, std::strerror(errno));
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Bytes to write at or after due.
struct Outgoing {
  Clock::time_point due;
  Bytes bytes;
};

// One emulated device on its own connection.
struct Device {
  // The socket is owned here but never closed by Device; RunDevice closes it and marks it -1.
  Device(int socket, DeviceConfig config) : fd(socket), model(std::move(config)) {}
  int fd;
  DeviceModel model;
  std::deque<Outgoing> queue;  // in sending order
  // Due time of the last piece queued, which the next piece is kept apart from.
  Clock::time_point last_due{};
  Clock::time_point next_keepalive{};

  // Keeps each queued piece at least kSplitGap after the one before it. For example, pieces queued
  // for t, t+50 and t+100 keep those times, and a further answer queued for t goes to t+150. With
  // an empty queue the given time stands.
  void Enqueue(Clock::time_point due, Bytes bytes) {
    if (!queue.empty()) due = std::max(due, last_due + kSplitGap);
    last_due = due;
    queue.push_back({due, std::move(bytes)});
  }
};

}  // namespace

// Runs count devices on one thread. Each device gets its own connection and sends its
// identification first. One poll loop then reads what the broker sends, queues the answers by due
// time and writes them when due. Exit code 3 means the broker refused at least one device, 1 means
// a failed start.
int RunDevice(int argc, char** argv) {
  Options o;
  bool help = false;
  const std::string error = ParseOptions(argc, argv, o, help);
  // A code comes back when help was asked for or the options were bad, and the run ends with it.
  if (const auto code = tarv::platform::AnswerCommandLine(help, error, "tarv-emu device", kUsage)) return *code;
  // Each device needs its own socket, so larger counts may need more open files than the default
  // limit.
  if (o.count > 1) tarv::platform::RaiseFileLimit();
  // The peers serve every device of the run, one exchange at a time.
  std::unique_ptr<tarv::emu::SerialPeer> rs485, rs232;
  try {
    if (!o.rs485_peer.empty()) rs485 = std::make_unique<tarv::emu::SerialPeer>(o.rs485_peer, o.peer_timing);
    if (!o.rs232_peer.empty()) rs232 = std::make_unique<tarv::emu::SerialPeer>(o.rs232_peer, o.peer_timing);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarv-emu device: %s\n", e.what());
    return 1;
  }
  if (rs485 || rs232) {
    // The lambda holds references to rs485 and rs232, which live until RunDevice returns and so
    // outlast every device model.
    o.device.peer = [&](tarv::protocol::TARVPort port, std::uint8_t baud_index,
                        const Bytes& payload) -> std::optional<Bytes> {
      const bool is485 = port == tarv::protocol::TARVPort::RS485;
      tarv::emu::SerialPeer* peer = is485 ? rs485.get() : rs232.get();
      // With no peer for that port, the model falls back to its reply mode.
      if (!peer) return std::nullopt;
      Bytes answer = peer->Exchange(payload, baud_index);
      const std::string name = is485 ? "RS485" : "RS232";
      // An empty answer is still returned; the model turns it into one frame with an empty
      // payload.
      Print(answer.empty() ? "peer " + name + " silent: " + peer->error()
                           : "peer " + name + " answered len=" + std::to_string(answer.size()));
      return answer;
    };
  }
  std::vector<Device> devices;
  for (long k = 0; k < o.count; ++k) {
    DeviceConfig config = o.device;
    config.device_id += static_cast<std::uint32_t>(k);
    if (config.factory_serial) *config.factory_serial += static_cast<std::uint32_t>(k);
    if (!o.stats_lines.empty()) config.stats_text = o.stats_lines[static_cast<std::size_t>(k) % o.stats_lines.size()];
    const int fd = Connect(o);
    // One failed connection ends the whole run, closing the sockets already opened.
    if (fd < 0) {
      for (Device& d : devices) ::close(d.fd);
      return 1;
    }
    devices.emplace_back(fd, std::move(config));
    // The identification is the first thing on each connection, sent before any reading starts.
    if (!SendAll(fd, devices.back().model.IdPacket())) {
      for (Device& d : devices) ::close(d.fd);
      return 1;
    }
  }
  const auto print = [&](const Device& d, const std::string& line) {
    // The ID prefix tells the devices' lines apart and is left off for a single device.
    Print(o.count > 1 ? std::to_string(d.model.config().device_id) + " " + line : line);
  };
  for (const Device& d : devices) print(d, "connected");

  const auto start = Clock::now();
  const auto keepalive = std::chrono::milliseconds(o.keepalive_ms);
  // Every device gets its first keepalive one period after start, not at once, because the
  // identification was just sent.
  for (Device& d : devices) d.next_keepalive = start + keepalive;
  const auto exit_at = start + std::chrono::milliseconds(o.exit_after_ms);
  bool refused = false;
  // Devices still connected; the loop ends when the broker has closed all of them.
  std::size_t open = devices.size();
  std::vector<pollfd> polls(devices.size());

  while (open > 0) {
    auto now = Clock::now();
    // At the deadline every open socket is closed at once, even with answers still queued.
    if (o.exit_after_ms > 0 && exit_at <= now) {
      for (Device& d : devices)
        if (d.fd >= 0) ::close(d.fd);
      Print("exit");
      return refused ? 3 : 0;
    }
    // The hour is only a ceiling for the poll wait when nothing else is due.
    auto wake = now + std::chrono::hours(1);
    if (o.exit_after_ms > 0) wake = std::min(wake, exit_at);
    for (Device& d : devices) {
      if (d.fd < 0) continue;
      // Writes every piece that is due. A failed write leaves the piece at the front of the queue
      // to be tried again on the next pass.
      while (!d.queue.empty() && d.queue.front().due <= now) {
        if (!SendAll(d.fd, d.queue.front().bytes)) break;
        d.queue.pop_front();
      }
      // Keepalive identifications bypass the queue and its gap, and a failed send is not checked.
      if (o.keepalive_ms > 0 && d.next_keepalive <= now) {
        SendAll(d.fd, d.model.IdPacket());
        d.next_keepalive = now + keepalive;
      }
      if (!d.queue.empty()) wake = std::min(wake, d.queue.front().due);
      if (o.keepalive_ms > 0) wake = std::min(wake, d.next_keepalive);
    }
    // Closed devices keep their slot with fd -1, which poll ignores, so index i still matches
    // devices[i].
    for (std::size_t i = 0; i < devices.size(); ++i) polls[i] = {devices[i].fd, POLLIN, 0};
    // Truncating to milliseconds could wake poll just before the due time. The extra 1 ms prevents
    // that: for example, 4.7 ms becomes 4 and then 5. A wake time already past gives a wait of 0.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (ready < 0 && errno != EINTR) break;
    // A timeout or an interrupted poll goes back to the top of the loop, where due pieces and
    // keepalives are sent.
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      Device& d = devices[i];
      if (d.fd < 0 || polls[i].revents == 0) continue;
      std::uint8_t buf[4096];
      const ssize_t n = ::recv(d.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      // 0 means the broker closed the connection, and an error is treated the same way. The device
      // is dropped for good.
      if (n <= 0) {
        ::close(d.fd);
        d.fd = -1;
        --open;
        // A single device does not print here, because the final "closed" after the loop already
        // says it.
        if (o.count > 1) print(d, "closed");
        continue;
      }
      for (auto& r : d.model.Feed(buf, static_cast<std::size_t>(n))) {
        print(d, r.line);
        if (r.kind == tarv::emu::Received::Kind::Refusal) refused = true;
        if (r.answer.empty()) continue;
        // One due time for all answers of this read, moved later by --reply-delay-ms.
        const auto due = Clock::now() + std::chrono::milliseconds(o.reply_delay_ms);
        auto pieces = tarv::emu::SplitMessage(r.answer, static_cast<std::size_t>(o.split));
        // Piece p is due p times 50 ms after due, for example at 0, 50 and 100 ms for --split 3.
        for (std::size_t p = 0; p < pieces.size(); ++p) d.Enqueue(due + p * kSplitGap, std::move(pieces[p]));
        // Further answers ask for due, but Enqueue moves each to 50 ms after the piece before it.
        for (auto& more : r.further) d.Enqueue(due, std::move(more));
      }
    }
  }
  // Reached when every device has closed or poll failed; the sockets still open are closed here.
  for (Device& d : devices)
    if (d.fd >= 0) ::close(d.fd);
  Print("closed");
  return refused ? 3 : 0;
}
