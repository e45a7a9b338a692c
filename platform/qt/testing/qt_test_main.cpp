// GoogleTest main with a Qt application, for tests of Qt code and windows; the process and what it starts
// keep to a home of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "platform/testing/own_home.h"

int main(int argc, char** argv) {
  const tarv::testing::OwnHome home;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
