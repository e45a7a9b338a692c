// SIGTERM and SIGINT as the orderly end of a desktop program, whatever box is up: every modal box is
// closed as if the user had dismissed it (a question answers No), and the end runs once, from the
// program's main event loop, when no box is left; a signal that came while a box of the start-up was up,
// before the main loop ran, ends the program as soon as that loop runs. A box the end shows is closed too.
// The signal is told at once to the program's waits (Asked), whatever loop they run in, so that a wait under
// a box or a menu ends and the loops above it return to the main one.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace tarv::qtui {

class StopSignals : public QObject {
 public:
  // Blocks both signals in this thread, so that only the watch sees them: make it before any thread
  // starts (before the QApplication).
  StopSignals();
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Watches from now on (the QApplication exists); end runs once, and should quit the application.
  void Watch(std::function<void()> end);
  // QApplication::exec(): the main loop, in which the end runs.
  int Exec();
  // A signal has come to the watch that lives now: a wait that pumps events ends on it as on the window's
  // close, at any depth of loops, and no new one starts; the end itself still runs from the main loop.
  static bool Asked();

 private:
  void Take();
  void TryEnd();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* retry_ = nullptr;
  std::function<void()> end_;
  bool asked_ = false;
  bool ended_ = false;
  bool in_exec_ = false;
};

}  // namespace tarv::qtui
