// The files of the console's memos, the command history Quelm.hst and a saved log: one line of the
// memo a line, Windows-1251, CR LF.
#pragma once

#include <QString>
#include <QStringList>

namespace tarv::quelm {

// The lines of a memo's text, as a memo counts them: a last empty line is no line.
QStringList MemoLines(const QString& text);

// Reads the lines (CR LF, LF or CR) into lines; 0 on success, else the errno (ENOENT: no file,
// lines untouched).
int LoadLinesFile(const QString& path, QStringList& lines);
// Writes every line ended by CR LF through a temporary file and a rename; 0 or the errno.
int SaveLinesFile(const QString& path, const QStringList& lines);

}  // namespace tarv::quelm
