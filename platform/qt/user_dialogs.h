// Message boxes, questions and beeps of the desktop programs, replaceable as a whole.
#pragma once

#include <QString>

namespace tarv::qtui {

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
  virtual void Beep() = 0;
};

// The installed dialogs; message boxes on the screen unless a test installed its own.
UserDialogs& Dialogs();

// Installs d (nullptr: back to the message boxes); the caller keeps ownership.
void SetDialogs(UserDialogs* d);

}  // namespace tarv::qtui
