/*
 * Shared helpers of the sessions. Commands go out through the link as CP1251, and replies come
 * back trimmed as strings. AccessOpen runs the access procedure with the typed password and shows
 * any failure report before it answers whether the session may go on.
 */
#include "configurator/core/sessions.h"

#include "configurator/core/console_exchange.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {

Sessions::Sessions(ConsoleLink& link, SessionGuard& guard, SessionHost& host, SessionTiming timing)
    : link_(link), guard_(guard), host_(host), timing_(timing) {}

bool Sessions::Exec(const std::string& command) {
  return link_.ExecCommand(qtui::ToCp1251Bytes(QString::fromStdString(command)));
}

bool Sessions::ExecValue(const std::string& keyword, const std::string& value) {
  // A CR LF inside a value would start a second console command.
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return Exec(keyword + " " + value);
}

std::string Sessions::Reply() const {
  return ReplyString(TrimmedReply(link_.ReplyText()));
}

bool Sessions::AccessOpen(AccessKind kind) {
  const AccessOutcome outcome = RunAccess(link_, kind, host_.Password());
  if (const auto report = AccessFailureReport(kind, outcome)) {
    host_.SetStatus(report->status);
    host_.Dialogs().Error(report->box, report->title);
  }
  // A silent stop also returns false, with nothing shown.
  return outcome == AccessOutcome::Open;
}

}  // namespace tarv::balvik
