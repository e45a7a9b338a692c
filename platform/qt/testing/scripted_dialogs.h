// Dialogs for tests: records every box and answers questions, file dialogs and text inputs from
// scripts.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>

#include "platform/qt/core/user_dialogs.h"

namespace tarv::qtui {

class ScriptedDialogs final : public UserDialogs {
 public:
  // Installs itself for its lifetime.
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  // The answers of the next questions, in order (Yes/No, OK/Cancel: true is Yes or OK); a question
  // beyond the script is answered No (Cancel) and counted in unscripted().
  void Answer(std::initializer_list<bool> answers);
  // The next question is answered Cancel (No for a Yes/No question).
  void AnswerCancel();
  // The next question stays up while up runs (it may run the event loop, as a modal box's own loop
  // does while the user reads it); then it is answered from the script.
  void WhileNextQuestionUp(std::function<void()> up) { while_up_ = std::move(up); }
  // The paths the next file dialogs give; an empty one cancels. Beyond the script: cancelled.
  void ChooseFiles(std::initializer_list<QString> paths);
  // The texts the next inputs give; nothing cancels. Beyond the script: cancelled.
  void EnterTexts(std::initializer_list<std::optional<QString>> texts);

  // Every box shown, as "information: text", "warning: text", "error: text", "question: text",
  // "open: title", "save: title", "input: prompt" and "beep".
  const QStringList& shown() const { return shown_; }
  // The last file dialog shown.
  const FileDialog& last_file_dialog() const { return last_file_dialog_; }
  int unscripted() const { return unscripted_; }
  void Clear() { shown_.clear(); }

  void Information(const QString& text, const QString& title) override;
  void Warning(const QString& text, const QString& title) override;
  void Error(const QString& text, const QString& title) override;
  bool Question(const QString& text, const QString& title) override;
  Choice YesNoCancel(const QString& text, const QString& title) override;
  bool OkCancel(const QString& text, const QString& title) override;
  QString OpenFileName(const FileDialog& d) override;
  QString SaveFileName(const FileDialog& d) override;
  std::optional<QString> InputText(const QString& title, const QString& prompt, const QString& initial) override;
  void Beep() override;

 private:
  Choice NextChoice(const QString& text);
  QString NextFile(const QString& kind, const FileDialog& d);

  std::deque<Choice> answers_;
  std::function<void()> while_up_;
  std::deque<QString> files_;
  std::deque<std::optional<QString>> texts_;
  FileDialog last_file_dialog_;
  QStringList shown_;
  int unscripted_ = 0;
};

}  // namespace tarv::qtui
