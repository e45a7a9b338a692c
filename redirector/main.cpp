// Telvo: the virtual port redirector.
#include <QApplication>

#include "platform/qt/core/qt_translation.h"
#include "platform/qt/desktop_command_line.h"
#include "platform/qt/installed_dialogs.h"
#include "platform/qt/stop_signals.h"
#include "platform/this_process.h"
#include "redirector/core/debug_output.h"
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
  // SIGTERM and SIGINT end the program as a close without its questions, whatever box is up.
  tarv::qtui::StopSignals stop;
  // Qt's own warnings take the way of the debug output (a fatal one still aborts after it).
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { tarv::telvo::DebugOutput(text); });

  QApplication app(argc, argv);
  tarv::qtui::LoadQtRussian(app);
  app.setApplicationDisplayName("Telvo");
  app.setQuitOnLastWindowClosed(false);
  tarv::telvo::Redirector core(tarv::qtui::Dialogs());
  tarv::telvo::TFormMain window(core);
  QObject::connect(&window, &tarv::telvo::TFormMain::Closed, &app, &QCoreApplication::quit);
  stop.Watch([&] { window.EndWithoutQuestions(); });

  window.show();
  return stop.Exec();
}
