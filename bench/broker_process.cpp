/*
 * Runs a Dorvel child process for the load runs. The constructor picks a random base port whose
 * ports +2 to +5 can be bound, writes a settings file into the work folder, and forks and execs
 * the binary with stdin and stdout on /dev/null and stderr in a file. It then polls until the
 * client and device ports accept connections. Running reaps the child without blocking and caches
 * its status, and Stop and the destructor build on that cache. The resident memory, CPU time and
 * descriptor counts are read from /proc for the child's pid.
 */
#include "bench/broker_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarv::bench {
namespace {

// Binding on INADDR_ANY succeeds only while nothing holds the port; the probe socket is closed at
// once, so the port is only known to be free at that moment.
bool PortFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A loopback connect succeeds only once a listener is up, which is how the constructor tells the
// broker is ready.
bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::uint16_t FindBasePort() {
  // Mixing the pid with random_device gives benchmark processes started together different
  // sequences of base ports.
  std::mt19937 rng(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Below the ephemeral range, so the load's own connections never take a broker port.
    const auto base = static_cast<std::uint16_t>(20000 + rng() % 12000);
    bool free = true;
    // Only base+2 to base+5 are probed, the four ports the broker serves; with base in
    // 20000..31999 the highest probed port is 32004.
    for (int k = 2; k <= 5 && free; ++k) free = PortFree(static_cast<std::uint16_t>(base + k));
    if (free) return base;
  }
  throw std::runtime_error("no free ports for the broker");
}

}  // namespace

BrokerProcess::BrokerProcess(const BrokerOptions& options) {
  base_port_ = FindBasePort();
  const std::string settings = options.work_dir + "/dorvel.conf";
  {
    // The inner scope closes and flushes the file before the fork, so the child reads a complete
    // settings file.
    std::ofstream f(settings);
    f << "LogPath=" << options.work_dir << "/\n"
      << "BasePort=" << base_port_ << "\n"
      << "DebugLevel=" << options.debug_level << "\n"
      << "CheckHW=0\nMaxGPRS=15000\nMaxCC=20000\n";
  }
  const std::string err = options.work_dir + "/stderr.txt";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, descriptor 2 goes to the stderr file for the error message the parent points to;
  // _exit(127) runs only when execl fails.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a load run that dies takes its broker along
    const int null = ::open("/dev/null", O_RDWR);
    const int log = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(log, 2);
    ::execl(options.binary.c_str(), options.binary.c_str(), "--settings", settings.c_str(), nullptr);
    ::_exit(127);
  }
  // Polls every 20 ms for up to 20 s; a child that has already exited, such as with status 127
  // from a failed exec, makes Running false and throws at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(Accepts(ClientPort()) && Accepts(DevicePort()))) {
    if (!Running() || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("Dorvel did not start; see " + err);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

BrokerProcess::~BrokerProcess() {
  if (pid_ > 0 && status_ < 0) Stop();
}

// A status of 0 or more means the child is already reaped, and waitpid is never called twice. An
// exit by SIGTERM, signal 15, is stored as 143.
bool BrokerProcess::Running() {
  if (status_ >= 0) return false;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

// The line reads like "VmRSS:   1234 kB". stoull skips the spaces and stops at " kB", so this
// gives 1234 * 1024 bytes. The result is 0 once the process or the line is gone.
std::uint64_t BrokerProcess::ResidentBytes() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

double BrokerProcess::CpuSeconds() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces, so parsing starts after the last ')'. close +
  // 2 also skips the following space, and the first token read is field 3.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // utime and stime are fields 14 and 15 in clock ticks; for example, 250 ticks at 100 ticks per
  // second give 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Counts the entries of /proc/PID/fd except "." and "..", and gives 0 when the folder cannot be
// opened.
std::size_t BrokerProcess::OpenFiles() const {
  std::size_t n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// After 30 s without an exit, SIGKILL is sent again on every 10 ms poll until waitpid reaps the
// child.
int BrokerProcess::Stop() {
  if (status_ >= 0) return status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void RaiseFileLimit() {
  rlimit r{};
  // Only the soft limit rises, up to the hard one, so that thousands of sockets fit.
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

std::string OwnFolder() {
  char path[4096];
  // readlink adds no terminating NUL, so the length n bounds the string. Everything from the last
  // '/' on is dropped, and "." is returned when the link cannot be read.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<std::size_t>(n));
  return s.substr(0, s.rfind('/'));
}

}  // namespace tarv::bench
