/*
 * Waits without blocking the event loop for the sessions, pumping events in 10 ms steps until the
 * time is up or the link is stopped.
 */
#include "configurator/core/session_timing.h"

#include "configurator/core/console_link.h"
#include "platform/qt/core/event_pump.h"

namespace tarv::balvik {

void PumpFor(const ConsoleLink& link, int ms, const std::function<void(int elapsed_ms)>& tick) {
  constexpr int kStepMs = 10;
  qtui::EventPump(ms, kStepMs).RunUntil([&](int elapsed_ms) {
    if (tick) tick(elapsed_ms);
    return link.Stopped();
  });
}

void PumpWithProgress(const ConsoleLink& link, int ms, int maximum,
                      const std::function<void(int position)>& progress) {
  PumpFor(link, ms, [&](int elapsed_ms) {
    // The position scales linearly: 13000 of 26000 ms with maximum 2600 gives 1300. A zero wait
    // gives maximum instead of dividing by zero.
    progress(ms > 0 ? static_cast<int>(static_cast<long long>(elapsed_ms) * maximum / ms) : maximum);
  });
}

}  // namespace tarv::balvik
