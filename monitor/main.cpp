// Quelm: the broker monitor and device console.
#include <QApplication>
#include <string_view>

#include "monitor/windows/console_wiring.h"
#include "monitor/windows/main_window.h"
#include "platform/program_folder.h"
#include "platform/qt/core/qt_translation.h"
#include "platform/qt/desktop_command_line.h"
#include "platform/qt/stop_signals.h"
#include "platform/this_process.h"

namespace {

constexpr const char* kUsage =
    "Использование: Quelm [ПОРТ | -adm] [параметры Qt]\n"
    "  монитор брокера и консоль устройств; SIGTERM или Ctrl-C закрывают его без вопросов.\n"
    "  ПОРТ        порт клиентов брокера, 1..65534 (иначе Port из Quelm.ini, иначе 10002)\n"
    "  -adm        административный режим\n"
    "  -h, --help  эта справка\n"
    "Берётся только единственный параметр; два и более не действуют.\n"
    "Параметры Qt (-style ИМЯ, -platform ИМЯ, -display ДИСПЛЕЙ, ...) передаются Qt.\n"
    "Своя папка: $QUELM_HOME, иначе $XDG_CONFIG_HOME/Quelm (~/.config/Quelm); настройки брокера:\n"
    "$QOR_SETTINGS, иначе /etc/qor/DIRIRadizi.conf.\n";

// "-adm", and any word that is no option: a number is the port, other words are ignored.
bool OwnArgument(std::string_view arg) {
  if (arg == "-adm" || arg.empty() || arg[0] != '-') return true;
  return arg.size() > 1 && arg.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  tarv::platform::IgnoreFileSizeSignal();
  if (const auto code = tarv::qtui::ReadDesktopCommandLine(argc, argv, "Quelm", kUsage, OwnArgument)) return *code;
  // SIGTERM and SIGINT end the program as a close without its questions, whatever box is up.
  tarv::qtui::StopSignals stop;
  QApplication app(argc, argv);
  tarv::qtui::LoadQtRussian(app);
  app.setApplicationDisplayName("Программа работы с Qorброкером");
  const QString folder = QString::fromStdString(tarv::platform::ProgramFolder("Quelm"));
  // Watched before the window is made: the boxes of its start-up go too. The end runs in the main loop,
  // with the window there.
  QWidget* shown = nullptr;
  stop.Watch([&] { shown->close(); });
  tarv::quelm::TForm1 window(app.arguments().mid(1), folder);
  shown = &window;
  // The console and the white-list page plug in here.
  tarv::quelm::WireConsoleAndWhiteList(window);
  window.show();
  return stop.Exec();
}
