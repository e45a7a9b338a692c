#include "session_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "console_link.h"

namespace tarv::balvik {

void PumpFor(const ConsoleLink& link, int ms, const std::function<void(int elapsed_ms)>& tick) {
  constexpr int kStepMs = 10;
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const auto waited = static_cast<int>(elapsed.elapsed());
    if (tick) tick(std::min(waited, ms));
    if (waited >= ms || link.Stopped()) return;
    QThread::msleep(static_cast<unsigned long>(std::min(kStepMs, ms - waited)));
  }
}

void PumpWithProgress(const ConsoleLink& link, int ms, int maximum,
                      const std::function<void(int position)>& progress) {
  PumpFor(link, ms, [&](int elapsed_ms) {
    progress(ms > 0 ? static_cast<int>(static_cast<long long>(elapsed_ms) * maximum / ms) : maximum);
  });
}

}  // namespace tarv::balvik
