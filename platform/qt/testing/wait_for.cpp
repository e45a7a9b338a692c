#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tarv::qtui {

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeout_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return done();
}

}  // namespace tarv::qtui
