// Quelm: the broker monitor and device console.
#include <QApplication>

#include "monitor/console_wiring.h"
#include "monitor/main_window.h"
#include "platform/program_folder.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationDisplayName("Программа работы с Qorброкером");
  const QString folder = QString::fromStdString(tarv::platform::ProgramFolder("Quelm"));
  tarv::quelm::TForm1 window(app.arguments().mid(1), folder);
  // The console and the white-list page plug in here.
  tarv::quelm::WireConsoleAndWhiteList(window);
  window.show();
  return app.exec();
}
