/*
 * Waits for a condition while Qt's event loop keeps running, by alternating rounds of events, a
 * check of the condition and short sleeps.
 */
#include "platform/qt/core/event_pump.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace tarv::qtui {

EventPump::EventPump(int timeout_ms, int step_ms) : timeout_ms_(timeout_ms), step_ms_(step_ms) { clock_.start(); }

bool EventPump::RunUntil(const std::function<bool(int elapsed_ms)>& done) {
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The elapsed time is clamped to the timeout, so done never sees more than timeout_ms and the
    // sleep below never gets a negative length.
    const auto waited = static_cast<int>(std::min<qint64>(clock_.elapsed(), timeout_ms_));
    if (done(waited)) return true;
    if (waited >= timeout_ms_) return false;
    QThread::msleep(static_cast<unsigned long>(std::min(step_ms_, timeout_ms_ - waited)));
  }
}

}  // namespace tarv::qtui
