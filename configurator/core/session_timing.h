// The pauses and waits of the device sessions, in one place that tests shorten.
#pragma once

#include <functional>

namespace tarv::balvik {

class ConsoleLink;

struct SessionTiming {
  int factory_wait_ms = 26000;  // after "FORMAT 0" of the factory defaults
  int ethernet_pause_ms = 200;  // after each command of the Ethernet module set-up
};

// Waits ms without blocking the event loop: pending events run every few milliseconds, and tick (when
// given) gets the time waited so far. Ends at once when link is stopped.
void PumpFor(const ConsoleLink& link, int ms, const std::function<void(int elapsed_ms)>& tick = {});
// PumpFor ms, telling progress the position 0..maximum that the time waited so far makes.
void PumpWithProgress(const ConsoleLink& link, int ms, int maximum, const std::function<void(int position)>& progress);

}  // namespace tarv::balvik
