/*
 * Dialogs() returns the UserDialogs set by SetDialogs, or else a function-local MessageBoxes that
 * shows QMessageBox boxes over the active window. SetDialogs only stores the pointer, so the
 * installed object must outlive its use.
 */
#include "platform/qt/user_dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace tarv::qtui {
namespace {

// Gives every box a caption, even when the caller passed no title.
QString TitleOr(const QString& title) {
  return title.isEmpty() ? QApplication::applicationDisplayName() : title;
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
  void Beep() override { QApplication::beep(); }
};

UserDialogs* installed = nullptr;

}  // namespace

UserDialogs& Dialogs() {
  // Created on the first call and kept until exit; an installed object takes precedence while
  // installed is non-null.
  static MessageBoxes boxes;
  return installed ? *installed : boxes;
}

void SetDialogs(UserDialogs* d) { installed = d; }

}  // namespace tarv::qtui
