#include "platform/qt/testing/scripted_dialogs.h"

namespace tarv::qtui {

ScriptedDialogs::ScriptedDialogs() { SetDialogs(this); }
ScriptedDialogs::~ScriptedDialogs() { SetDialogs(nullptr); }

void ScriptedDialogs::Answer(std::initializer_list<bool> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void ScriptedDialogs::Information(const QString& text, const QString&) { shown_ << "information: " + text; }
void ScriptedDialogs::Warning(const QString& text, const QString&) { shown_ << "warning: " + text; }
void ScriptedDialogs::Error(const QString& text, const QString&) { shown_ << "error: " + text; }

bool ScriptedDialogs::Question(const QString& text, const QString&) {
  shown_ << "question: " + text;
  if (answers_.empty()) {
    ++unscripted_;
    return false;
  }
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

void ScriptedDialogs::Beep() { shown_ << "beep"; }

}  // namespace tarv::qtui
