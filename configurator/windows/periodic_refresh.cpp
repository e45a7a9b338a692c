/*
 * Connects a monitor page's cycle button, period spin and timer: while cycle is down, the timer
 * fires every period seconds (5 gives 5000 ms) and calls run. The timeout handler holds guard by
 * reference, so guard must outlive the timer.
 */
#include "configurator/windows/periodic_refresh.h"

namespace tarv::balvik {

void ConnectPeriodicRefresh(SessionGuard& guard, QSpinBox* period, QToolButton* cycle, QToolButton* refresh,
                            QTimer* timer, std::function<void()> run) {
  QObject::connect(cycle, &QToolButton::toggled, timer, [timer, period](bool down) {
    if (!down) {
      timer->stop();
      return;
    }
    timer->setInterval(period->value() * 1000);
    if (!timer->isActive()) timer->start();
  });
  QObject::connect(period, &QSpinBox::valueChanged, timer, [timer](int s) { timer->setInterval(s * 1000); });
  QObject::connect(timer, &QTimer::timeout, refresh, [&guard, refresh, run = std::move(run)] {
    if (guard.Busy() || !refresh->isEnabled()) return;
    run();
  });
}

}  // namespace tarv::balvik
