// Balvik: the TARV-5 configurator.
#include <QApplication>

#include "configurator/main_window.h"
#include "configurator/session_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationDisplayName("Настройка TARV-5");
  tarv::balvik::MainWindow window;
  tarv::balvik::WindowSessions sessions(window);
  window.SetSessions(&sessions);
  window.FormCreate();
  window.show();
  return app.exec();
}
