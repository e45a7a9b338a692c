/*
 * Counts nested session scopes, and the ones among them that refuse the close, and emits
 * BusyChanged only when the busy state of the scopes and the link together flips.
 */
#include "configurator/core/session_guard.h"

namespace tarv::balvik {

SessionGuard::SessionGuard(ConsoleLink& link, QObject* parent) : QObject(parent), link_(link) {
  connect(&link_, &ConsoleLink::BusyChanged, this, &SessionGuard::Update);
}

void SessionGuard::Update() {
  // A repeated update with the same state emits nothing, so nesting gives one signal per real
  // change.
  if (Busy() == shown_busy_) return;
  shown_busy_ = Busy();
  emit BusyChanged(shown_busy_);
}

SessionGuard::Scope::Scope(SessionGuard& guard, OnExit on_exit) : guard_(guard), on_exit_(on_exit) {
  ++guard_.depth_;
  if (on_exit_ == OnExit::Refuse) ++guard_.refusing_;
  guard_.Update();
}

SessionGuard::Scope::~Scope() {
  --guard_.depth_;
  if (on_exit_ == OnExit::Refuse) --guard_.refusing_;
  guard_.Update();
}

}  // namespace tarv::balvik
