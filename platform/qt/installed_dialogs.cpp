/*
 * Provides the on-screen UserDialogs built from Qt message boxes, file dialogs and input dialogs,
 * plus a process-wide slot that Dialogs() reads. Every box is parented to the active window, and
 * its title falls back to the application's display name when none is given. Dialogs() returns the
 * object set through SetDialogs if there is one; otherwise it returns a function-local
 * MessageBoxes that is created on first use.
 */
#include "platform/qt/installed_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tarv::qtui {
namespace {

QString TitleOr(const QString& title) {
  return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

QString Run(QFileDialog::AcceptMode mode, const FileDialog& d) {
  QFileDialog dialog(QApplication::activeWindow(), d.title, d.folder, d.filter);
  dialog.setAcceptMode(mode);
  // Only an open dialog with must_exist limits the choice to existing files; a save dialog always
  // accepts any name.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen && d.must_exist ? QFileDialog::ExistingFile
                                                                     : QFileDialog::AnyFile);
  if (!d.default_suffix.isEmpty()) dialog.setDefaultSuffix(d.default_suffix);
  // The option is the inverse of ask_to_replace, so a true ask_to_replace keeps Qt's overwrite
  // question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.ask_to_replace);
  if (!d.file_name.isEmpty()) dialog.selectFile(d.file_name);
  // A rejected dialog, or an accepted one with no selection, yields an empty string, which callers
  // read as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

class MessageBoxes final : public UserDialogs {
 public:
  void Information(const QString& text, const QString& title) override {
    QMessageBox::information(QApplication::activeWindow(), TitleOr(title), text, QMessageBox::Ok);
  }
  void Warning(const QString& text, const QString& title) override {
    QMessageBox::warning(QApplication::activeWindow(), TitleOr(title), text, QMessageBox::Ok);
  }
  void Error(const QString& text, const QString& title) override {
    QMessageBox::critical(QApplication::activeWindow(), TitleOr(title), text, QMessageBox::Ok);
  }
  bool Question(const QString& text, const QString& title) override {
    return QMessageBox::question(QApplication::activeWindow(), TitleOr(title), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  Choice YesNoCancel(const QString& text, const QString& title) override {
    switch (QMessageBox::question(QApplication::activeWindow(), TitleOr(title), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
      case QMessageBox::Yes: return Choice::Yes;
      case QMessageBox::No: return Choice::No;
      // Any result other than Yes or No, including dismissing the box, maps to Cancel.
      default: return Choice::Cancel;
    }
  }
  bool OkCancel(const QString& text, const QString& title) override {
    return QMessageBox::question(QApplication::activeWindow(), TitleOr(title), text,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  }
  QString OpenFileName(const FileDialog& d) override { return Run(QFileDialog::AcceptOpen, d); }
  QString SaveFileName(const FileDialog& d) override { return Run(QFileDialog::AcceptSave, d); }
  std::optional<QString> InputText(const QString& title, const QString& prompt, const QString& initial) override {
    bool ok = false;
    const QString text =
        QInputDialog::getText(QApplication::activeWindow(), TitleOr(title), prompt, QLineEdit::Normal, initial, &ok);
    // ok is false only when the user cancelled, which keeps a cancel apart from an accepted empty
    // text.
    if (!ok) return std::nullopt;
    return text;
  }
  void Beep() override { QApplication::beep(); }
};

// Not owned; null means the built-in message boxes are used.
UserDialogs* installed = nullptr;

}  // namespace

UserDialogs& Dialogs() {
  static MessageBoxes boxes;
  return installed ? *installed : boxes;
}

void SetDialogs(UserDialogs* d) { installed = d; }

}  // namespace tarv::qtui
