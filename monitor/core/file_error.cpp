/*
 * Builds the Russian message for a file that cannot be created or opened, with the quoted path and
 * the system's text for the error number.
 */
#include "monitor/core/file_error.h"

#include "platform/qt/core/system_error_text.h"

namespace tarv::quelm {

QString FileCreateError(const QString& path, int error) {
  return "Не удается создать файл \"" + path + "\". " + qtui::SystemErrorText(error);
}

QString FileOpenError(const QString& path, int error) {
  return "Не удается открыть файл \"" + path + "\". " + qtui::SystemErrorText(error);
}

}  // namespace tarv::quelm
