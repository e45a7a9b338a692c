// The access procedure that opens a device for a session: "ACCESSENABLED", then, when the reply says
// access is closed, "PASSWORD " + password. Each kind of session has its own rules for when the password
// goes out, which text it is, whether its reply is tested and what an unanswered command does.
#pragma once

#include <QString>
#include <optional>

#include "configurator/core/console_link.h"

namespace tarv::balvik {

enum class AccessKind { Write, Read, FactoryDefaults, ProfileLoad, ProfileSave, Ethernet, JournalRead, JournalClear };

enum class AccessOutcome {
  Open,             // go on
  NoAccessReply,    // "ACCESSENABLED" unanswered and the kind stops there
  NoPasswordReply,  // "PASSWORD" unanswered and the kind stops there
  Refused,          // the password reply was tested and refused
};

// Runs the procedure for kind with password (PasswdEdit, or JournalPasswordEdt for JournalClear, as
// typed: the kind decides whether it is trimmed).
AccessOutcome RunAccess(ConsoleLink& link, AccessKind kind, const QString& password);

// What a stop shows: the status panel text and a box (title "Ошибка" or "Внимание"); none for a silent
// stop or Open.
struct AccessReport {
  QString status;
  QString box;
  QString title;
};
std::optional<AccessReport> AccessFailureReport(AccessKind kind, AccessOutcome outcome);

// Without leading and trailing blanks and control characters.
QByteArray TrimmedReply(const QByteArray& reply);
// The password reply grants access: trimmed, at least 8 characters, the 8th "G" or "g".
bool PasswordAccepted(const QByteArray& reply);

}  // namespace tarv::balvik
