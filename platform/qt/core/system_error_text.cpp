#include "system_error_text.h"

#include <cstring>

namespace tarv::qtui {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace tarv::qtui
