// One device session at a time: while a read, write, profile command or factory defaults runs (its
// waits included), no other device command may start and periodic tools skip their turn. Each session
// also says what closing the program does meanwhile.
#pragma once

#include <QObject>

#include "configurator/core/console_link.h"

namespace tarv::balvik {

// Closing the program while a session runs: Stop asks, then ends the session at its next exchange and
// closes the port; Refuse keeps the program open until the session has ended, so that the device is
// never left half changed.
enum class OnExit { Stop, Refuse };

class SessionGuard : public QObject {
  Q_OBJECT

 public:
  explicit SessionGuard(ConsoleLink& link, QObject* parent = nullptr);

  // A session or an exchange runs: a handler or timer that would start device work does nothing.
  bool Busy() const { return depth_ > 0 || link_.Busy(); }
  // A running session refuses the program's close.
  bool ExitRefused() const { return refusing_ > 0; }
  // The program closes: the session ends at its next exchange, its waits end, the port closes.
  void StopForExit() { link_.Stop(); }
  bool Stopped() const { return link_.Stopped(); }

  // Holds the session for its lifetime; scopes nest (a profile load runs its read inside it), and a
  // close is refused while any of them refuses it.
  class Scope {
   public:
    Scope(SessionGuard& guard, OnExit on_exit);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SessionGuard& guard_;
    OnExit on_exit_;
  };

 signals:
  void BusyChanged(bool busy);

 private:
  void Update();

  ConsoleLink& link_;
  int depth_ = 0;
  int refusing_ = 0;
  bool shown_busy_ = false;
};

}  // namespace tarv::balvik
