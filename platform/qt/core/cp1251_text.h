// Qt texts and the Windows-1251 bytes of files and devices, through the shared code page table.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace tarv::qtui {

// Every byte becomes one character, so no byte (a NUL neither) is lost.
QString FromCp1251(std::string_view bytes);
QString FromCp1251(const QByteArray& bytes);

// Characters without a Windows-1251 byte become '?'.
std::string ToCp1251(const QString& text);
QByteArray ToCp1251Bytes(const QString& text);

}  // namespace tarv::qtui
