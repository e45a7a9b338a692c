#include "file_error.h"

#include <cstring>

namespace tarv::quelm {

QString FileCreateError(const QString& path, int error) {
  return "Не удается создать файл \"" + path + "\". " + QString::fromLocal8Bit(std::strerror(error));
}

QString FileOpenError(const QString& path, int error) {
  return "Не удается открыть файл \"" + path + "\". " + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace tarv::quelm
