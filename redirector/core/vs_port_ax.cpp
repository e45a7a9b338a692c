#include "redirector/core/vs_port_ax.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

#include "platform/com_port.h"
#include "platform/pty_port.h"

namespace tarv::telvo {
namespace {

// What the program wrote is taken from the pty only as far as this holds; the rest waits there,
// and the program's writes block as on a line with flow control.
constexpr int kRxLimit = 4096;
// What waits for the program to read; a program that reads nothing loses the rest.
constexpr int kTxLimit = 64 * 1024;
// What is read beyond kRxLimit at most, when all that the pty holds is to be taken at once (a session's
// end, a settings change behind a backlog); the pty's own buffer is far less.
constexpr int kHeldInPty = 1 << 20;
// An empty read right after one that brought bytes is no proof that a long write has all been read: the
// kernel moves it into the pty's read buffer piece by piece, after each read. Telvo has caught up with the
// program only once the pty has been found empty this long after the last bytes.
constexpr auto kCaughtUp = std::chrono::milliseconds(20);
// The most the kernel's buffers of a pty hold (their limit of 64 KB and the read buffer): a change found
// behind a backlog is told at the latest once this much more has been read.
constexpr int kPtyHolds = 68 * 1024;
constexpr unsigned kIdleLookTicks = 10;

}  // namespace

VSPortAx::VSPortAx(QObject* owner) : QObject(owner) {}

VSPortAx::~VSPortAx() { PortRelease(); }

bool VSPortAx::PortCreate(const QString& name) { return Create(name, false); }

bool VSPortAx::PortCreateAlt(const QString& name) { return Create(name, true); }

bool VSPortAx::Create(const QString& name, bool replace_stale) {
  // The name becomes a path: only "COMn", n 1..255.
  const auto number = platform::ComNumber(name.toStdString());
  if (!number || pty_ || !name.startsWith("COM")) return false;
  platform::PtyPort::Options options;
  options.mode = replace_stale ? platform::ComLink::Mode::kReplaceStale : platform::ComLink::Mode::kNew;
  options.watch = true;
  options.baudrate = static_cast<std::uint32_t>(baudrate_);
  try {
    pty_ = std::make_unique<platform::PtyPort>(*number, options);
  } catch (const std::exception&) {
    return false;
  }
  // The master is read only while a program holds the port: it hangs up, and wakes again and
  // again, while none does. Opens and closes are noticed by the watch, also while the master is
  // not read because the port's bytes wait for room.
  read_notifier_ = new QSocketNotifier(pty_->master(), QSocketNotifier::Read, this);
  read_notifier_->setEnabled(false);
  connect(read_notifier_, &QSocketNotifier::activated, this, &VSPortAx::Look);
  write_notifier_ = new QSocketNotifier(pty_->master(), QSocketNotifier::Write, this);
  write_notifier_->setEnabled(false);
  connect(write_notifier_, &QSocketNotifier::activated, this, &VSPortAx::WriteMaster);
  watch_notifier_ = new QSocketNotifier(pty_->watch_fd(), QSocketNotifier::Read, this);
  connect(watch_notifier_, &QSocketNotifier::activated, this, &VSPortAx::Look);
  // A settings notice while the program is held back (the master is not read then).
  notice_notifier_ = new QSocketNotifier(pty_->master(), QSocketNotifier::Exception, this);
  notice_notifier_->setEnabled(false);
  connect(notice_notifier_, &QSocketNotifier::activated, this, &VSPortAx::Look);
  reported_rate_ = pty_->Baudrate();
  notifies_ = true;
  return true;
}

void VSPortAx::PortRelease() {
  delete read_notifier_;
  delete write_notifier_;
  delete watch_notifier_;
  delete notice_notifier_;
  read_notifier_ = write_notifier_ = watch_notifier_ = notice_notifier_ = nullptr;
  pty_.reset();
  held_ = false;
  change_after_ = false;
  rx_.clear();
  tx_.clear();
}

int VSPortAx::PortWrite(const char* buffer, int count) {
  // Nothing of one session reaches the next: what comes while no program holds the port is dropped.
  if (!pty_ || count <= 0 || !IsOpen()) return 0;
  const int taken = std::min(count, kTxLimit - static_cast<int>(tx_.size()));
  tx_.append(buffer, taken);
  WriteMaster();
  return taken;
}

int VSPortAx::PortRead(char* buffer, int& count) {
  count = std::max(0, std::min(count, static_cast<int>(rx_.size())));
  std::copy(rx_.begin(), rx_.begin() + count, buffer);
  rx_.remove(0, count);
  if (held_ && read_notifier_ && !read_notifier_->isEnabled() && rx_.size() < kRxLimit) SetReading(true);
  return count;
}

int VSPortAx::DiscardPending() {
  const int dropped = Pending();
  rx_.clear();
  if (held_ && read_notifier_) SetReading(true);
  return dropped;
}

QString VSPortAx::StateText() const {
  if (!pty_ || !IsOpen()) return {};
  const termios t = pty_->SlaveSettings();
  const int bits = (t.c_cflag & CSIZE) == CS5 ? 5 : (t.c_cflag & CSIZE) == CS6 ? 6 : (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
  const char parity = !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
  return QString("%1 %2%3%4").arg(pty_->Baudrate()).arg(bits).arg(parity).arg(t.c_cflag & CSTOPB ? 2 : 1);
}

QString VSPortAx::LinkPath() const { return pty_ ? QString::fromStdString(pty_->link_path()) : QString(); }

void VSPortAx::Look() {
  // Two rounds at most: a program may take the port while the last session ends.
  for (int round = 0; round < 2 && pty_; ++round) {
    pty_->TakeNotices();
    const bool held = pty_->Held();
    // Not held, and nothing left: no session, or a program that came and went without a word.
    if (!held && !held_ && !pty_->Readable()) return;
    if (!held_) {
      StartSession();
      if (!pty_) return;
    }
    if (held) {
      Drain(kRxLimit);
      return;
    }
    EndSession();
  }
}

void VSPortAx::StartSession() {
  held_ = true;
  undelivered_ = 0;
  SetReading(rx_.size() < kRxLimit);
  notifies_ = pty_->Notifies();
  emit OnOpenClose(this, true);
}

void VSPortAx::EndSession() {
  // What the program wrote before its close is taken whole before the session ends.
  Drain(kRxLimit + kHeldInPty);
  if (!pty_) return;
  held_ = false;
  SetReading(false);
  write_notifier_->setEnabled(false);
  // All that the program wrote has been read; a change found behind it is told below.
  last_bytes_ = {};
  change_after_ = false;
  bool settings = false;
  undelivered_ = static_cast<int>(tx_.size() + pty_->EndSession(&settings));
  tx_.clear();
  emit OnOpenClose(this, false);
  // A program that came meanwhile set the line, or the last one set it unnoticed: a serial line
  // keeps what it set.
  if (pty_ && (settings || pty_->Baudrate() != reported_rate_)) ReportRate();
}

bool VSPortAx::Drain(int limit) {
  if (!pty_) return false;
  // A settings change found while the pty may still hold bytes that Telvo has not caught up with (the
  // program held back, or a long write not all read) came after them: they are read first, beyond the
  // read bound, and go at the rate before it; the change is told once Telvo has caught up. Otherwise the
  // change comes before the bytes after it.
  const auto behind = [&] { return backlog_ || std::chrono::steady_clock::now() - last_bytes_ < kCaughtUp; };
  const auto change = [&] {
    if (!behind()) {
      ReportRate();
      return;
    }
    if (!change_after_) read_after_change_ = 0;
    change_after_ = true;
  };
  if ((!notifies_ && pty_->Baudrate() != reported_rate_) || (behind() && pty_->Noticed())) change();
  if (!pty_) return false;
  std::uint8_t buffer[4096];
  int got = 0;
  for (;;) {
    const int room = (change_after_ ? kRxLimit + kHeldInPty : limit) - static_cast<int>(rx_.size());
    if (room <= 0) {
      // Full: the rest stays in the pty until PortRead makes room.
      SetReading(false);
      backlog_ = true;
      break;
    }
    bool settings = false;
    const ssize_t n = pty_->ReadMaster(buffer, std::min<std::size_t>(room, sizeof buffer), &settings);
    if (n < 0) {
      backlog_ = false;
      break;
    }
    if (settings) {
      change();
      if (!pty_) return false;
    }
    if (n > 0) {
      rx_.append(reinterpret_cast<const char*>(buffer), static_cast<int>(n));
      got += static_cast<int>(n);
      read_after_change_ += static_cast<int>(n);
      last_bytes_ = std::chrono::steady_clock::now();
      // Caught up with the program once the pty holds nothing more.
      backlog_ = pty_->Readable();
    }
  }
  if (change_after_ && (read_after_change_ >= kPtyHolds || !behind())) {
    change_after_ = false;
    ReportRate();
    if (!pty_) return false;
  }
  if (got > 0) emit OnRxChar(this, static_cast<int>(rx_.size()));
  return got > 0;
}

void VSPortAx::WriteMaster() {
  if (!pty_) return;
  while (!tx_.isEmpty()) {
    const ssize_t n = write(pty_->master(), tx_.constData(), static_cast<std::size_t>(tx_.size()));
    if (n <= 0) break;
    tx_.remove(0, static_cast<int>(n));
  }
  write_notifier_->setEnabled(!tx_.isEmpty());
}

void VSPortAx::ReportRate() {
  reported_rate_ = pty_->Baudrate();
  notifies_ = pty_->Notifies();
  emit OnBaudRate(this, static_cast<int>(reported_rate_));
}

void VSPortAx::setBaudrate(int rate) {
  baudrate_ = rate;
  if (!pty_) return;
  pty_->SetBaudrate(static_cast<std::uint32_t>(rate));
  reported_rate_ = pty_->Baudrate();
}

void VSPortAx::SetReading(bool on) {
  read_notifier_->setEnabled(on);
  // The master hangs up while nobody holds the port: it is not watched then.
  notice_notifier_->setEnabled(!on && held_);
}

void VSPortAx::LookAtSettings() {
  if (!held_ || !pty_) return;
  // A line that holds nothing unread is looked at every tenth tick only: each read looks at the rate first.
  if (!change_after_ && !backlog_ && ++ticks_ % kIdleLookTicks != 0) return;
  if (change_after_ || (!notifies_ && pty_->Baudrate() != reported_rate_)) Look();
}

}  // namespace tarv::telvo
