/*
 * Loads Qt's Russian qtbase translation from the Qt installation's translations folder and
 * installs it on the application.
 */
#include "platform/qt/core/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace tarv::qtui {

bool LoadQtRussian(QCoreApplication& app) {
  // Parenting the translator to app keeps an installed one alive for as long as the application;
  // one that fails is deleted straight away.
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_", folder) ||
      !QCoreApplication::installTranslator(translator)) {
    std::fprintf(stderr, "%s: qtbase_ru.qm not found in %s; Qt's own texts stay English\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(folder));
    delete translator;
    return false;
  }
  return true;
}

}  // namespace tarv::qtui
