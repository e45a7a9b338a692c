// One device session at a time: while a read, write, profile command or factory defaults runs (its
// waits included), no other device command may start and periodic tools skip their turn.
#pragma once

#include <QObject>

#include "configurator/console_link.h"

namespace tarv::balvik {

class SessionGuard : public QObject {
  Q_OBJECT

 public:
  explicit SessionGuard(ConsoleLink& link, QObject* parent = nullptr);

  // A session or an exchange runs: a handler or timer that would start device work does nothing.
  bool Busy() const { return depth_ > 0 || link_.Busy(); }

  // Holds the session for its lifetime; scopes nest (a profile load runs its read inside it).
  class Scope {
   public:
    explicit Scope(SessionGuard& guard);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SessionGuard& guard_;
  };

 signals:
  void BusyChanged(bool busy);

 private:
  void Update();

  ConsoleLink& link_;
  int depth_ = 0;
  bool shown_busy_ = false;
};

}  // namespace tarv::balvik
