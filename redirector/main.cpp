// Telvo: the virtual port redirector.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "platform/qt/core/qt_translation.h"
#include "platform/qt/desktop_command_line.h"
#include "platform/qt/installed_dialogs.h"
#include "platform/this_process.h"
#include "redirector/core/redirector.h"
#include "redirector/windows/main_form.h"

namespace {

constexpr const char* kUsage =
    "Использование: Telvo [параметры Qt]\n"
    "  редиректор виртуальных COM-портов; SIGTERM или Ctrl-C закрывают его без вопросов.\n"
    "  -h, --help  эта справка\n"
    "Параметры Qt (-style ИМЯ, -platform ИМЯ, -display ДИСПЛЕЙ, ...) передаются Qt.\n"
    "Своя папка: $TELVO_HOME, иначе $XDG_CONFIG_HOME/Telvo (~/.config/Telvo); папка COM-портов:\n"
    "$TARV_COM_DIR, иначе $XDG_RUNTIME_DIR/tarv-com, иначе /tmp/tarv-com-<uid>.\n";

}  // namespace

int main(int argc, char** argv) {
  tarv::platform::IgnoreFileSizeSignal();
  if (const auto code = tarv::qtui::ReadDesktopCommandLine(argc, argv, "Telvo", kUsage)) return *code;
  // SIGTERM and SIGINT end the program as a close without its questions; blocked before any
  // thread starts, so that only the signal descriptor sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);

  QApplication app(argc, argv);
  tarv::qtui::LoadQtRussian(app);
  app.setApplicationDisplayName("Telvo");
  app.setQuitOnLastWindowClosed(false);
  tarv::telvo::Redirector core(tarv::qtui::Dialogs());
  tarv::telvo::TFormMain window(core);
  QObject::connect(&window, &tarv::telvo::TFormMain::Closed, &app, &QCoreApplication::quit);

  QSocketNotifier stop(stop_fd, QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &window, [&] {
    signalfd_siginfo info;
    while (read(stop_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    window.EndWithoutQuestions();
  });

  window.show();
  const int code = app.exec();
  ::close(stop_fd);
  return code;
}
