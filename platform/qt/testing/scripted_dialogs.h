// Dialogs for tests: records every box and answers questions from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>

#include "platform/qt/user_dialogs.h"

namespace tarv::qtui {

class ScriptedDialogs final : public UserDialogs {
 public:
  // Installs itself for its lifetime.
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  // The answers of the next questions, in order; a question beyond the script is answered No
  // and counted in unscripted().
  void Answer(std::initializer_list<bool> answers);

  // Every box shown, as "information: text", "warning: text", "error: text", "question: text",
  // and "beep".
  const QStringList& shown() const { return shown_; }
  int unscripted() const { return unscripted_; }
  void Clear() { shown_.clear(); }

  void Information(const QString& text, const QString& title) override;
  void Warning(const QString& text, const QString& title) override;
  void Error(const QString& text, const QString& title) override;
  bool Question(const QString& text, const QString& title) override;
  void Beep() override;

 private:
  std::deque<bool> answers_;
  QStringList shown_;
  int unscripted_ = 0;
};

}  // namespace tarv::qtui
