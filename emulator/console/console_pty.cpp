#include "emulator/console/console_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/com_port.h"

namespace tarv::emu {
namespace {

// A command has ended when nothing more came for this long (commands have no terminator).
constexpr auto kCommandEnd = std::chrono::milliseconds(15);
constexpr int kPollMs = 2;
// A line that nobody reads loses its bytes: what cannot go out for this long is dropped ...
constexpr auto kWriteGiveUp = std::chrono::milliseconds(100);
// ... and a full transmit queue takes no more.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ConsolePty::ConsolePty(int com_number, ConsoleConfig config, ConsoleBehaviour behaviour)
    : link_(platform::ComLinkPath(com_number)), model_(std::move(config)), behaviour_(behaviour) {
  try {
    Create();
  } catch (...) {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    if (lock_ >= 0) close(lock_);
    throw;
  }
}

void ConsolePty::Create() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0) throw SystemError("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) throw SystemError("unlockpt");
  const char* slave_name = ptsname(master_);
  if (!slave_name) throw SystemError("ptsname");
  slave_path_ = slave_name;
  slave_ = open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw SystemError("open slave");
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  Link();
}

void ConsolePty::Link() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(platform::ComFolder(), ec);
  const std::string lock_path = link_ + ".lock";
  lock_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) throw SystemError("open " + lock_path);
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw std::runtime_error(link_ + " is served by another program");
    throw SystemError("flock " + lock_path);
  }
  // The lock was free: a link to a pseudo-terminal is left over from a port that died; anything
  // else there is a device the user linked.
  if (fs::exists(fs::symlink_status(link_, ec))) {
    if (!fs::is_symlink(fs::symlink_status(link_, ec)) ||
        !fs::read_symlink(link_, ec).string().starts_with("/dev/pts/"))
      throw std::runtime_error(link_ + " already stands for another device");
    fs::remove(link_, ec);
  }
  fs::create_symlink(slave_path_, link_, ec);
  if (ec) throw std::runtime_error("link " + link_ + ": " + ec.message());
}

ConsolePty::~ConsolePty() {
  Stop();
  std::error_code ec;
  if (std::filesystem::read_symlink(link_, ec) == slave_path_) std::filesystem::remove(link_, ec);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  if (lock_ >= 0) close(lock_);
}

void ConsolePty::Start() { thread_ = std::thread([this] { Run(); }); }

void ConsolePty::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ConsolePty::SetBehaviour(const ConsoleBehaviour& behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

void ConsolePty::SendUnasked(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  Queue(Clock::now(), bytes);
}

std::vector<std::string> ConsolePty::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

termios ConsolePty::PortSettings() const {
  // The slave we hold is the same terminal the program opened.
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void ConsolePty::Queue(Clock::time_point at, std::string bytes) {
  if (pending_bytes_ + bytes.size() > kMaxPendingBytes) return;
  pending_bytes_ += bytes.size();
  pending_.push_back({at, std::move(bytes)});
}

void ConsolePty::Schedule(const std::string& answer, Clock::time_point from) {
  const int chunks = std::max(1, std::min<int>(behaviour_.chunks, static_cast<int>(answer.size())));
  const std::size_t size = answer.size() / chunks;
  auto at = from + behaviour_.delay;
  for (int i = 0; i < chunks; ++i) {
    const std::size_t start = i * size;
    const std::size_t length = i == chunks - 1 ? answer.size() - start : size;
    Queue(at, answer.substr(start, length));
    at += behaviour_.gap;
  }
}

bool ConsolePty::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  auto progress = Clock::now();
  while (done < bytes.size() && !stop_) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      progress = Clock::now();
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() - progress >= kWriteGiveUp) return false;
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, kPollMs);
    } else {
      return false;
    }
  }
  return done == bytes.size();
}

void ConsolePty::Run() {
  std::string command;
  Clock::time_point last_byte{};
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        command.append(buffer, static_cast<std::size_t>(n));
        last_byte = Clock::now();
      }
    }
    const auto now = Clock::now();
    std::vector<std::string> due;
    {
      std::lock_guard lock(mutex_);
      if (!command.empty() && now - last_byte >= kCommandEnd) {
        commands_.push_back(command);
        const std::string answer = model_.Answer(command);
        if (!behaviour_.silent) Schedule(answer, last_byte);
        command.clear();
      }
      std::stable_sort(pending_.begin(), pending_.end(),
                       [](const Pending& a, const Pending& b) { return a.at < b.at; });
      while (!pending_.empty() && pending_.front().at <= now) {
        pending_bytes_ -= pending_.front().bytes.size();
        due.push_back(std::move(pending_.front().bytes));
        pending_.erase(pending_.begin());
      }
    }
    for (const auto& bytes : due)
      if (!WriteAll(bytes)) break;
  }
}

}  // namespace tarv::emu
