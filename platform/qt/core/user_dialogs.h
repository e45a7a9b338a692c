// Message boxes, questions, file dialogs, text input and beeps of the desktop programs,
// replaceable as a whole.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "platform/cp1251.h"

namespace tarv::qtui {

enum class Choice { Yes, No, Cancel };

// What an open or save dialog shows.
struct FileDialog {
  QString title;
  QString folder;         // where it starts
  QString file_name;      // the proposed name (save) or the preselected one (open)
  QString filter;         // Qt filter text, e.g. "Конфигурация (*.tarv);;Все файлы (*)"
  QString default_suffix; // appended when the user types a name without one, e.g. "tarv"
  bool must_exist = true; // open: only an existing file
  // save: asks before an existing file is taken; off where the program handles that file itself
  bool ask_to_replace = true;
};

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;
  // A plain information box with OK.
  virtual void Information(const QString& text, const QString& title = {}) = 0;
  // A warning box with OK.
  virtual void Warning(const QString& text, const QString& title = {}) = 0;
  // An error box with OK.
  virtual void Error(const QString& text, const QString& title = {}) = 0;
  // A confirmation with Yes and No; true for Yes.
  virtual bool Question(const QString& text, const QString& title = {}) = 0;
  // A confirmation with Yes, No and Cancel.
  virtual Choice YesNoCancel(const QString& text, const QString& title = {}) = 0;
  // A confirmation with OK and Cancel; true for OK.
  virtual bool OkCancel(const QString& text, const QString& title = {}) = 0;
  // The chosen file's full path; empty when the dialog was cancelled.
  virtual QString OpenFileName(const FileDialog& d) = 0;
  virtual QString SaveFileName(const FileDialog& d) = 0;
  // A line of text the user typed; nothing when cancelled.
  virtual std::optional<QString> InputText(const QString& title, const QString& prompt,
                                           const QString& initial = {}) = 0;
  virtual void Beep() = 0;

  // True when text fits Windows-1251; otherwise shows the refusal (the text and the characters it
  // cannot hold) as an error and returns false.
  bool AcceptCp1251(const QString& text) {
    const std::string refusal = platform::Cp1251Refusal(text.toStdString());
    if (refusal.empty()) return true;
    Error(QString::fromStdString(refusal), "Ошибка");
    return false;
  }
};

}  // namespace tarv::qtui
