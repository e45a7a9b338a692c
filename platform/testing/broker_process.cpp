/*
 * Runs the broker as a child process for tests. Launch writes settings.conf and the optional white
 * list into the folder and starts the child. Start also picks a free BasePort and polls
 * /proc/net/tcp until ports +2 to +5 listen, and Stop sends SIGTERM. The debug output is read from
 * disk again on each query, so waits poll it.
 */
#include "platform/testing/broker_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/cp1251.h"
#include "platform/testing/temp_folder.h"

namespace tarv::testing {

using Clock = std::chrono::steady_clock;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits on CR, LF or CR LF; each line end closes a line, so empty lines stay, and a last line
// without an end is kept only if non-empty: "a\r\n\nb" gives "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool CanBind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FindFreeBasePort() {
  // Seeded with the pid and the clock so parallel test processes draw different bases; static, so
  // later calls go on with the sequence.
  static std::mt19937 rng(static_cast<unsigned>(::getpid()) * 7919u +
                          static_cast<unsigned>(Clock::now().time_since_epoch().count()));
  // Below the ephemeral range, so that no outgoing connection takes a port between the check and the bind.
  int ephemeral_low = 32768;
  // When the file cannot be opened, the default 32768 stays.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral_low;
  // Bases are multiples of 5 kept below the ephemeral range: with 32768, pick gives 2000..6551,
  // and the highest base 32755 uses ports up to 32760.
  std::uniform_int_distribution<int> pick(2000, std::max(2001, ephemeral_low / 5 - 2));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int base = pick(rng) * 5;
    bool free = true;
    // Each of the four ports must bind on loopback and must not be listening; the first busy one
    // ends the check.
    for (int p = base + 2; p <= base + 5 && free; ++p) free = CanBind(p) && !IsListening(p);
    if (free) return base;
  }
  return 0;
}

bool IsListening(int port) {
  char needle[16];
  // /proc/net/tcp writes the local port as four upper-case hex digits after a colon: port 10002
  // becomes ":2712 ".
  std::snprintf(needle, sizeof needle, ":%04X ", port);
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is listening; the space appended to local anchors the needle to the end of the
      // field.
      if (state == "0A" && (local + " ").find(needle) != std::string::npos) return true;
    }
  }
  return false;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

BrokerProcess::BrokerProcess(BrokerOptions options) : options_(std::move(options)) {
  if (options_.dorvel.empty()) options_.dorvel = TARV_DORVEL_PATH;
  if (!options_.dir.empty()) {
    dir_ = options_.dir;
  } else {
    dir_ = NewTempFolder("dorvel-test-");
    // Set only when a folder was made, so the destructor removes only a folder this object
    // created.
    temporary_dir_ = !dir_.empty();
  }
  std::filesystem::create_directories(log_path());
}

BrokerProcess::~BrokerProcess() {
  Stop(std::chrono::milliseconds(5000));
  if (temporary_dir_) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool BrokerProcess::Launch(int base_port) {
  base_port_ = base_port;
  std::ofstream settings(dir_ + "/settings.conf", std::ios::binary);
  settings << "LogPath=" << log_path() << "\n"
           << "BasePort=" << base_port << "\n"
           << "DebugLevel=" << options_.debug_level << "\n"
           << "CheckHW=" << (options_.check_hw ? 1 : 0) << "\n";
  for (const auto& [name, value] : options_.extra) settings << name << "=" << value << "\n";
  settings.close();
  if (options_.white_list) {
    std::ofstream list(log_path() + "enabl_hw.txt", std::ios::binary);
    list << *options_.white_list;
  }
  if (options_.stderr_fd >= 0) process_.ShareStderr(options_.stderr_fd);
  return process_.Start(options_.dorvel, {"--settings", dir_ + "/settings.conf"}, debug_path(),
                        dir_ + "/stdout.txt");
}

bool BrokerProcess::Start(std::chrono::milliseconds timeout) {
  const int base = FindFreeBasePort();
  if (base == 0 || !Launch(base)) return false;
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (!process_.Running()) return false;
    bool all = true;
    // Ports client_port() to event_port(), base + 2 through base + 5, must all listen; polled
    // every 10 ms until the deadline.
    for (int p = client_port(); p <= event_port() && all; ++p) all = IsListening(p);
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<int> BrokerProcess::Stop(std::chrono::milliseconds timeout) {
  if (process_.pid() <= 0) return std::nullopt;
  return process_.Signal(SIGTERM, timeout);
}

std::vector<std::string> BrokerProcess::ReadLog(const std::string& name) const {
  // A missing log file gives no lines, since ReadFile then returns an empty string.
  return SplitLines(platform::Cp1251ToUtf8(ReadFile(log_path() + name)));
}

std::string BrokerProcess::DebugOutput() const { return ReadFile(debug_path()); }

bool BrokerProcess::WaitForDebug(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // Looks before checking the deadline, so a zero timeout still looks once.
    if (DebugOutput().find(text) != std::string::npos) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int BrokerProcess::CountDebug(const std::string& text) const {
  int count = 0;
  // Counts lines, not occurrences: a line holding text twice counts once.
  for (const auto& line : SplitLines(DebugOutput()))
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

}  // namespace tarv::testing
