// Telvo's message of a file that failed.
#pragma once

#include <QString>

namespace tarv::telvo {

// "Ошибка: <path>: <the reason>".
QString FileError(const QString& path, int error);

}  // namespace tarv::telvo
