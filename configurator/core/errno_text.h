// The text of a system error number, for a message box.
#pragma once

#include <QString>
#include <cstring>

namespace tarv::balvik {

inline QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace tarv::balvik
