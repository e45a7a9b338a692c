#include "platform/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/com_port.h"

// The kernel's termios with the rates as numbers (TCGETS2/TCSETS2); glibc does not declare it.
struct termios2 {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed;
  speed_t c_ospeed;
};

namespace tarv::platform {
namespace {

constexpr tcflag_t kBother = 0010000;
constexpr unsigned char kPacketSettings = 0x40;  // TIOCPKT_IOCTL

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t StandardSpeed(std::uint32_t rate) {
  switch (rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
  }
}

}  // namespace

ComLink::ComLink(int com_number, const std::string& target, Mode mode)
    : path_(ComLinkPath(com_number)), target_(target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(ComFolder(), ec);
  const std::string lock_path = path_ + ".lock";
  lock_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ < 0) throw SystemError("open " + lock_path);
  try {
    if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw std::runtime_error(path_ + " is served by another program");
      throw SystemError("flock " + lock_path);
    }
    const auto status = fs::symlink_status(path_, ec);
    if (fs::exists(status)) {
      // The lock was free: a link into /dev/pts is left over from a port that died; anything else
      // there is a device the user linked.
      if (mode == Mode::kNew) throw std::runtime_error(path_ + " exists");
      if (!fs::is_symlink(status) || !fs::read_symlink(path_, ec).string().starts_with("/dev/pts/"))
        throw std::runtime_error(path_ + " already stands for another device");
      fs::remove(path_, ec);
    }
    fs::create_symlink(target_, path_, ec);
    if (ec) throw std::runtime_error("link " + path_ + ": " + ec.message());
  } catch (...) {
    close(lock_);
    throw;
  }
}

ComLink::~ComLink() {
  std::error_code ec;
  if (std::filesystem::read_symlink(path_, ec) == target_) std::filesystem::remove(path_, ec);
  close(lock_);
}

PtyPort::Fd::~Fd() {
  if (fd >= 0) close(fd);
}

PtyPort::Pty PtyPort::OpenPty() {
  Pty pty;
  pty.master.fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (pty.master.fd < 0) throw SystemError("posix_openpt");
  if (grantpt(pty.master.fd) != 0 || unlockpt(pty.master.fd) != 0) throw SystemError("unlockpt");
  char name[64];
  if (ptsname_r(pty.master.fd, name, sizeof name) != 0) throw SystemError("ptsname");
  pty.slave_path = name;
  pty.slave.fd = ioctl(pty.master.fd, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave.fd < 0) throw SystemError("TIOCGPTPEER");
  return pty;
}

PtyPort::PtyPort(int com_number, const Options& options)
    : pty_(OpenPty()),
      watch_mode_(options.watch),
      baudrate_(options.baudrate),
      link_(com_number, pty_.slave_path, options.mode) {
  PresetSlave();
  if (!watch_mode_) return;
  int on = 1;
  if (ioctl(pty_.master.fd, TIOCPKT, &on) != 0) throw SystemError("TIOCPKT");
  watch_.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_.fd < 0) throw SystemError("inotify_init1");
  if (inotify_add_watch(watch_.fd, pty_.slave_path.c_str(), IN_OPEN | IN_CLOSE) < 0)
    throw SystemError("inotify_add_watch");
  // Opened and closed once: from now on the master hangs up exactly while no program holds the port.
  close(pty_.slave.fd);
  pty_.slave.fd = -1;
}

PtyPort::~PtyPort() {
  // The master goes first: a program that holds the port gets a hang-up.
  close(pty_.master.fd);
  pty_.master.fd = -1;
}

void PtyPort::PresetSlave() {
  // The master's settings calls reach the slave's settings.
  termios t{};
  tcgetattr(pty_.master.fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  if (watch_mode_) t.c_lflag |= EXTPROC;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(pty_.master.fd, TCSANOW, &t);
  SetBaudrate(baudrate_);
}

termios PtyPort::SlaveSettings() const {
  termios t{};
  tcgetattr(pty_.master.fd, &t);
  return t;
}

ssize_t PtyPort::ReadMaster(std::uint8_t* buffer, std::size_t room, bool* settings) {
  *settings = false;
  // A packet: one status byte, then data when the status is 0.
  std::uint8_t packet[4096 + 1];
  const std::size_t want = std::min(room, sizeof packet - 1) + 1;
  const ssize_t n = read(pty_.master.fd, packet, want);
  if (n <= 0) return n < 0 ? n : -1;
  if (packet[0] != 0) {
    *settings = (packet[0] & kPacketSettings) != 0;
    return 0;
  }
  std::memcpy(buffer, packet + 1, static_cast<std::size_t>(n - 1));
  return n - 1;
}

bool PtyPort::TakeNotices() {
  alignas(inotify_event) char events[4096];
  bool noticed = false;
  while (read(watch_.fd, events, sizeof events) > 0) noticed = true;
  return noticed;
}

bool PtyPort::Held() const {
  pollfd p{pty_.master.fd, POLLIN, 0};
  poll(&p, 1, 0);
  return !(p.revents & POLLHUP);
}

bool PtyPort::Readable() const {
  pollfd p{pty_.master.fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool PtyPort::Noticed() const {
  pollfd p{pty_.master.fd, POLLPRI, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLPRI);
}

std::size_t PtyPort::EndSession(bool* settings) {
  std::size_t dropped = 0;
  {
    // A descriptor of our own for a moment: what the program did not read is taken out and counted
    // (the kernel moves the rest of its buffers in after each read), then the queue is flushed. The
    // settings are not touched: a program may be opening the port right now.
    Fd slave;
    slave.fd = ioctl(pty_.master.fd, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave.fd >= 0) {
      std::uint8_t buffer[4096];
      for (;;) {
        const ssize_t n = read(slave.fd, buffer, sizeof buffer);
        if (n > 0) {
          dropped += static_cast<std::size_t>(n);
          continue;
        }
        pollfd p{slave.fd, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0 || !(p.revents & POLLIN)) break;
      }
      tcflush(slave.fd, TCIFLUSH);
    }
  }
  // The flush leaves a notice of its own; a settings notice joined to it is a program's. A status
  // read takes the status only, never data.
  std::uint8_t status = 0;
  *settings = read(pty_.master.fd, &status, 1) == 1 && (status & kPacketSettings) != 0;
  TakeNotices();  // our own open and close
  return dropped;
}

std::uint32_t PtyPort::Baudrate() const {
  termios2 t2{};
  if (ioctl(pty_.master.fd, TCGETS2, &t2) != 0) return 0;
  return t2.c_ospeed;
}

void PtyPort::SetBaudrate(std::uint32_t rate) {
  baudrate_ = rate;
  const int fd = pty_.master.fd;
  const speed_t speed = StandardSpeed(rate);
  if (speed != B0) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return;
  }
  termios2 t2{};
  if (ioctl(fd, TCGETS2, &t2) != 0) return;
  t2.c_cflag = (t2.c_cflag & ~CBAUD) | kBother;
  t2.c_ispeed = t2.c_ospeed = rate;
  ioctl(fd, TCSETS2, &t2);
}

bool PtyPort::Notifies() const { return (SlaveSettings().c_lflag & EXTPROC) != 0; }

}  // namespace tarv::platform
