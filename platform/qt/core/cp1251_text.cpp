/*
 * Converts between Qt strings and Windows-1251 bytes by going through a UTF-8 std::string and the
 * platform conversion functions.
 */
#include "platform/qt/core/cp1251_text.h"

#include "platform/cp1251.h"

namespace tarv::qtui {

QString FromCp1251(std::string_view bytes) { return QString::fromStdString(platform::Cp1251ToUtf8(bytes)); }

QString FromCp1251(const QByteArray& bytes) {
  // The size is passed explicitly, so bytes after an embedded NUL are converted too.
  return FromCp1251(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string ToCp1251(const QString& text) { return platform::Utf8ToCp1251(text.toStdString()); }

QByteArray ToCp1251Bytes(const QString& text) { return QByteArray::fromStdString(ToCp1251(text)); }

}  // namespace tarv::qtui
