// The messages of a file that cannot be written or read, with the path and the reason.
#pragma once

#include <QString>

namespace tarv::quelm {

QString FileCreateError(const QString& path, int error);
QString FileOpenError(const QString& path, int error);

}  // namespace tarv::quelm
