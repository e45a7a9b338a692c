/*
 * Builds a message of the word "Ошибка", the file path and the system's reason text.
 */
#include "redirector/core/file_error.h"

#include "platform/qt/core/system_error_text.h"

namespace tarv::telvo {

QString FileError(const QString& path, int error) { return "Ошибка: " + path + ": " + qtui::SystemErrorText(error); }

}  // namespace tarv::telvo
