#include "platform/qt/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace tarv::qtui {
namespace {

constexpr int kRetryMs = 10;
const StopSignals* watching = nullptr;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  watching = this;
}

StopSignals::~StopSignals() {
  if (watching == this) watching = nullptr;
  delete notifier_;
  delete retry_;
  if (fd_ >= 0) ::close(fd_);
}

void StopSignals::Watch(std::function<void()> end) {
  end_ = std::move(end);
  if (fd_ < 0 || notifier_) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Take);
  retry_ = new QTimer;
  retry_->setInterval(kRetryMs);
  connect(retry_, &QTimer::timeout, this, &StopSignals::TryEnd);
}

int StopSignals::Exec() {
  in_exec_ = true;
  const int code = QApplication::exec();
  in_exec_ = false;
  return code;
}

bool StopSignals::Asked() { return watching != nullptr && watching->asked_; }

void StopSignals::Take() {
  signalfd_siginfo info;
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  asked_ = true;
  TryEnd();
}

void StopSignals::TryEnd() {
  // A box's own loop returns once it is closed; the code that showed it goes on, and may show another. The
  // boxes the end itself shows go the same way: the retries go on through it.
  if (QWidget* box = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(box))
      dialog->reject();
    else
      box->close();
  }
  retry_->start();
  if (ended_) return;
  // The end runs in the main loop itself, never under the caller of a box: until then, it is tried again.
  if (!in_exec_ || QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget()) return;
  ended_ = true;
  if (end_) end_();
}

}  // namespace tarv::qtui
