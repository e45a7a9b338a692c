// UiTexts: the monitor's numbered user texts, built-in Russian defaults that a ".lng" file of
// "N=text" lines can replace.
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

namespace tarv::quelm {

class UiTexts {
 public:
  static constexpr int kCount = 67;  // entry 0 is empty, 1 to 66 are texts

  UiTexts();  // the built-in defaults

  // Applies the lines of a ".lng" file (Windows-1251 bytes, CR LF, LF or CR line ends).
  void ApplyOverrides(std::string_view cp1251);
  // Reads path when it exists; 0, or the errno of a file that is missing (ENOENT) or unreadable (a FIFO
  // or a device there is refused at once).
  int LoadOverrides(const QString& path);

  // Entry n; empty for a number outside 0 to 66.
  QString operator[](int n) const;

  // Entry n as a template: each "%d" or "%s" in turn takes the next argument (numbers as decimal
  // text); a marker without an argument is left as it stands. No printf is involved.
  QString Format(int n, const QStringList& args) const;

 private:
  QStringList texts_;
};

// Replaces "%d" and "%s" markers of text in order with args.
QString FillTemplate(const QString& text, const QStringList& args);

}  // namespace tarv::quelm
