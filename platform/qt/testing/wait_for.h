// Runs the event loop until a condition holds, for tests of Qt code.
#pragma once

#include <functional>

namespace tarv::qtui {

// Processes events until done() or timeout_ms pass; returns done().
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace tarv::qtui
