// Balvik: the TARV-5 configurator.
#include <QApplication>

#include "configurator/windows/main_window.h"
#include "configurator/windows/session_window.h"
#include "platform/qt/core/qt_translation.h"
#include "platform/qt/desktop_command_line.h"
#include "platform/qt/stop_signals.h"
#include "platform/this_process.h"

namespace {

constexpr const char* kUsage =
    "Использование: Balvik [параметры Qt]\n"
    "  настройка одного TARV-5 через его консоль на COM-порту; SIGTERM или Ctrl-C закрывают его без вопросов\n"
    "  (идущее чтение прерывается, запись доводится до конца).\n"
    "  -h, --help  эта справка\n"
    "Параметры Qt (-style ИМЯ, -platform ИМЯ, -display ДИСПЛЕЙ, ...) передаются Qt.\n"
    "Своя папка: $BALVIK_HOME, иначе $XDG_CONFIG_HOME/Balvik (~/.config/Balvik).\n";

}  // namespace

int main(int argc, char** argv) {
  tarv::platform::IgnoreFileSizeSignal();
  if (const auto code = tarv::qtui::ReadDesktopCommandLine(argc, argv, "Balvik", kUsage)) return *code;
  // SIGTERM and SIGINT end the program as a close without its questions, whatever box is up.
  tarv::qtui::StopSignals stop;
  QApplication app(argc, argv);
  tarv::qtui::LoadQtRussian(app);
  app.setApplicationDisplayName("Настройка TARV-5");
  tarv::balvik::MainWindow window;
  tarv::balvik::WindowSessions sessions(window);
  window.SetSessions(&sessions);
  // Watched before the start-up: its boxes go too.
  stop.Watch([&] { window.CloseWithoutQuestions(); });
  window.FormCreate();
  window.show();
  return stop.Exec();
}
