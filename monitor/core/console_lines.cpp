/*
 * Converts between memo text and line files. On reading, CR LF, a lone CR and LF each count as a
 * line break and the text is decoded from Windows-1251. On saving, every line is encoded back and
 * ended by CR LF, and the file is written atomically.
 */
#include "monitor/core/console_lines.h"

#include <string>

#include "platform/qt/core/cp1251_text.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace tarv::quelm {

QStringList MemoLines(const QString& text) {
  QString unified = text;
  unified.replace("\r\n", "\n").replace('\r', '\n');
  QStringList lines = unified.split('\n');
  // split always returns at least one string, so back() is valid; "a\r\n" gives {"a", ""}, which
  // becomes {"a"}, and empty text gives {""}, which becomes no lines.
  if (lines.back().isEmpty()) lines.removeLast();
  return lines;
}

int LoadLinesFile(const QString& path, QStringList& lines) {
  std::string bytes;
  if (const int error = platform::ReadWholeFile(path.toStdString(), bytes); error != 0) return error;
  lines = MemoLines(qtui::FromCp1251(bytes));
  return 0;
}

int SaveLinesFile(const QString& path, const QStringList& lines) {
  std::string bytes;
  for (const QString& line : lines) bytes += qtui::ToCp1251(line) + "\r\n";
  return platform::WriteFileAtomically(path.toStdString(), bytes);
}

}  // namespace tarv::quelm
