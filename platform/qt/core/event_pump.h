// A wait that keeps the event loop running: rounds of pending events with short sleeps between them,
// until a condition holds or the time is up.
#pragma once

#include <QElapsedTimer>
#include <functional>

namespace tarv::qtui {

class EventPump {
 public:
  // The time starts now; step_ms is the longest sleep between two rounds.
  explicit EventPump(int timeout_ms, int step_ms = 1);

  // Runs a round of events, then asks done with the time waited (since the start or the last Restart,
  // at most timeout_ms); stops when it answers true or timeout_ms have passed, else sleeps (never past
  // the timeout) and runs the next round. Returns done's last answer.
  bool RunUntil(const std::function<bool(int elapsed_ms)>& done);

  // The wait lasts timeout_ms from now (new data has come, say).
  void Restart() { clock_.restart(); }

 private:
  int timeout_ms_;
  int step_ms_;
  QElapsedTimer clock_;
};

}  // namespace tarv::qtui
