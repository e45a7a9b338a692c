/*
 * Busy combines the count of live Scopes with the link's busy flag. BusyChanged fires only when
 * that combined value flips, whether a scope or the link caused it.
 */
#include "configurator/session_guard.h"

namespace tarv::balvik {

SessionGuard::SessionGuard(ConsoleLink& link, QObject* parent) : QObject(parent), link_(link) {
  connect(&link_, &ConsoleLink::BusyChanged, this, &SessionGuard::Update);
}

void SessionGuard::Update() {
  if (Busy() == shown_busy_) return;
  shown_busy_ = Busy();
  emit BusyChanged(shown_busy_);
}

SessionGuard::Scope::Scope(SessionGuard& guard) : guard_(guard) {
  ++guard_.depth_;
  guard_.Update();
}

SessionGuard::Scope::~Scope() {
  --guard_.depth_;
  guard_.Update();
}

}  // namespace tarv::balvik
