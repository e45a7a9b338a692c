// Qt's own texts (standard buttons, file dialogs and their questions) in Russian, from Qt's translations.
#pragma once

class QCoreApplication;

namespace tarv::qtui {

// Installs Qt's Russian translation (qtbase_ru) on app; false, with a warning on standard error, when it
// cannot be loaded and Qt's texts stay English.
bool LoadQtRussian(QCoreApplication& app);

}  // namespace tarv::qtui
