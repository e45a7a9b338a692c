/*
 * Stands in for real dialogs in tests by replaying scripted answers and recording each shown box
 * as a line in shown_. The object installs itself as the process dialogs when it is constructed
 * and resets to the message boxes when it is destroyed. Questions, file dialogs and text input
 * each take answers from the front of their own queue; when a queue is empty, the call is counted
 * as unscripted and the cancelling answer is returned.
 */
#include "platform/qt/testing/scripted_dialogs.h"

#include <utility>

#include "platform/qt/installed_dialogs.h"

namespace tarv::qtui {

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

void ScriptedDialogs::Answer(std::initializer_list<bool> answers) {
  for (bool yes : answers) answers_.push_back(yes ? Choice::Yes : Choice::No);
}

void ScriptedDialogs::AnswerCancel() { answers_.push_back(Choice::Cancel); }

void ScriptedDialogs::ChooseFiles(std::initializer_list<QString> paths) {
  files_.insert(files_.end(), paths.begin(), paths.end());
}

void ScriptedDialogs::EnterTexts(std::initializer_list<std::optional<QString>> texts) {
  texts_.insert(texts_.end(), texts.begin(), texts.end());
}

void ScriptedDialogs::Information(const QString& text, const QString&) { shown_ << "information: " + text; }
void ScriptedDialogs::Warning(const QString& text, const QString&) { shown_ << "warning: " + text; }
void ScriptedDialogs::Error(const QString& text, const QString&) { shown_ << "error: " + text; }

Choice ScriptedDialogs::NextChoice(const QString& text) {
  shown_ << "question: " + text;
  // The callback runs once, when the next question is shown and before its answer is taken;
  // exchange clears it first, so a question it shows itself does not run it again.
  if (while_up_) std::exchange(while_up_, nullptr)();
  if (answers_.empty()) {
    ++unscripted_;
    return Choice::Cancel;
  }
  const Choice c = answers_.front();
  answers_.pop_front();
  return c;
}

bool ScriptedDialogs::Question(const QString& text, const QString&) { return NextChoice(text) == Choice::Yes; }
Choice ScriptedDialogs::YesNoCancel(const QString& text, const QString&) { return NextChoice(text); }
// OK is scripted as Yes, so Answer({true}) accepts an OkCancel box.
bool ScriptedDialogs::OkCancel(const QString& text, const QString&) { return NextChoice(text) == Choice::Yes; }

QString ScriptedDialogs::NextFile(const QString& kind, const FileDialog& d) {
  shown_ << kind + ": " + d.title;
  // Kept so that a test can check the title, filter and other fields the code asked for.
  last_file_dialog_ = d;
  if (files_.empty()) {
    ++unscripted_;
    return {};
  }
  const QString path = files_.front();
  files_.pop_front();
  return path;
}

QString ScriptedDialogs::OpenFileName(const FileDialog& d) { return NextFile("open", d); }
QString ScriptedDialogs::SaveFileName(const FileDialog& d) { return NextFile("save", d); }

std::optional<QString> ScriptedDialogs::InputText(const QString&, const QString& prompt, const QString&) {
  shown_ << "input: " + prompt;
  if (texts_.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  const auto text = texts_.front();
  texts_.pop_front();
  return text;
}

void ScriptedDialogs::Beep() { shown_ << "beep"; }

}  // namespace tarv::qtui
