/*
 * Checks done before pumping, returning at once if true, and again after the pump.
 */
#include "platform/qt/testing/wait_for.h"

#include "platform/qt/core/event_pump.h"

namespace tarv::qtui {

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  if (done()) return true;
  EventPump(timeout_ms).RunUntil([&](int) { return done(); });
  return done();
}

}  // namespace tarv::qtui
