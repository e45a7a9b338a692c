/*
 * Turns a system error number into a QString, decoding the platform text from the local 8-bit
 * encoding.
 */
#include "platform/qt/core/system_error_text.h"

#include "platform/error_text.h"

namespace tarv::qtui {

QString SystemErrorText(int error) { return QString::fromLocal8Bit(platform::ErrorText(error)); }

}  // namespace tarv::qtui
