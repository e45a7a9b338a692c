/*
 * Runs the access procedure that opens a device for a session and turns its outcome into what the
 * user is shown. RuleOf gives each AccessKind a row of rules. RunAccess sends ACCESSENABLED and
 * asks PasswordNeeded whether that reply calls for the password. It then sends "PASSWORD " with
 * the password in CP1251 and, when the rule says so, tests the reply with PasswordAccepted.
 * AccessFailureReport maps an outcome that stopped the procedure to status and box texts, or to
 * nothing for a silent stop.
 */
#include "configurator/core/session_access.h"

#include "configurator/formats/hex_text.h"
#include "platform/qt/core/cp1251_text.h"

namespace tarv::balvik {
namespace {

enum class SendWhen { NotTrue, UpperFalse, FirstF, ContainsFalse, ReplyNotTorC };
enum class Unanswered { GoOn, Stop };

// One row per kind: when the password goes out, whether it is trimmed, whether its reply is
// tested, and whether an unanswered ACCESSENABLED or PASSWORD ends the procedure.
struct AccessRule {
  SendWhen send_when;
  bool trim_password;
  bool test_reply;
  Unanswered no_access_reply;
  Unanswered no_password_reply;
};

AccessRule RuleOf(AccessKind kind) {
  using enum Unanswered;
  switch (kind) {
    case AccessKind::Write: return {SendWhen::NotTrue, true, true, Stop, Stop};
    case AccessKind::Read: return {SendWhen::UpperFalse, false, false, GoOn, GoOn};
    case AccessKind::FactoryDefaults: return {SendWhen::NotTrue, true, true, Stop, GoOn};
    case AccessKind::ProfileLoad: return {SendWhen::FirstF, true, false, GoOn, GoOn};
    case AccessKind::ProfileSave: return {SendWhen::ContainsFalse, true, false, GoOn, GoOn};
    case AccessKind::Ethernet: return {SendWhen::UpperFalse, false, false, GoOn, GoOn};
    case AccessKind::JournalRead: return {SendWhen::NotTrue, true, true, GoOn, GoOn};
    case AccessKind::JournalClear: return {SendWhen::ReplyNotTorC, true, true, Stop, Stop};
  }
  return {};
}

// FirstF and ContainsFalse look at the raw reply, so a reply starting with a blank before 'F'
// sends no password under FirstF. ReplyNotTorC needs a complete, non-empty trimmed reply that
// starts with neither T nor C in either case: "FALSE" sends the password, while "TRUE" or "Closed"
// does not.
bool PasswordNeeded(SendWhen when, const QByteArray& reply, bool complete) {
  const QByteArray trimmed = TrimmedReply(reply);
  switch (when) {
    case SendWhen::NotTrue: return !trimmed.contains("TRUE");
    case SendWhen::UpperFalse: return trimmed.toUpper().contains("FALSE");
    case SendWhen::FirstF: return reply.startsWith('F');
    case SendWhen::ContainsFalse: return reply.contains("FALSE");
    case SendWhen::ReplyNotTorC:
      return complete && !trimmed.isEmpty() && !QByteArray("TtCc").contains(trimmed.front());
  }
  return false;
}

}  // namespace

QByteArray TrimmedReply(const QByteArray& reply) {
  const std::string_view t = TrimReply(std::string_view(reply.constData(), static_cast<std::size_t>(reply.size())));
  return QByteArray(t.data(), static_cast<qsizetype>(t.size()));
}

bool PasswordAccepted(const QByteArray& reply) {
  const QByteArray trimmed = TrimmedReply(reply);
  // Example: a trimmed "ACCESS GRANTED" has 'G' at index 7 and is accepted; a trimmed reply under
  // 8 characters never is.
  return trimmed.size() >= 8 && (trimmed[7] == 'G' || trimmed[7] == 'g');
}

AccessOutcome RunAccess(ConsoleLink& link, AccessKind kind, const QString& password) {
  const AccessRule rule = RuleOf(kind);
  const bool answered = link.ExecCommand("ACCESSENABLED");
  // For a kind that goes on, an unanswered ACCESSENABLED still reaches PasswordNeeded with
  // whatever reply the link holds.
  if (!answered && rule.no_access_reply == Unanswered::Stop) return AccessOutcome::NoAccessReply;
  if (!PasswordNeeded(rule.send_when, link.ReplyText(), answered)) return AccessOutcome::Open;
  const QString text = rule.trim_password ? password.trimmed() : password;
  const QByteArray command = "PASSWORD " + qtui::ToCp1251Bytes(text);
  // For kinds that go on, an unanswered PASSWORD counts as Open and its reply is not tested.
  if (!link.ExecCommand(command))
    return rule.no_password_reply == Unanswered::Stop ? AccessOutcome::NoPasswordReply : AccessOutcome::Open;
  if (rule.test_reply && !PasswordAccepted(link.ReplyText())) return AccessOutcome::Refused;
  return AccessOutcome::Open;
}

std::optional<AccessReport> AccessFailureReport(AccessKind kind, AccessOutcome outcome) {
  static const QString kFailed = "Запись закончилась неудачей";
  // Only Write and FactoryDefaults report an unanswered ACCESSENABLED, and only Write reports an
  // unanswered PASSWORD; a refused password is reported for every kind.
  const bool writes = kind == AccessKind::Write || kind == AccessKind::FactoryDefaults;
  switch (outcome) {
    case AccessOutcome::Open: return std::nullopt;
    case AccessOutcome::NoAccessReply:
      if (!writes) return std::nullopt;
      return AccessReport{kFailed, "Нет ответа на команду ACCESSENABLED", "Внимание"};
    case AccessOutcome::NoPasswordReply:
      if (kind != AccessKind::Write) return std::nullopt;
      return AccessReport{kFailed, "Нет ответа на команду PASSWORD", "Внимание"};
    case AccessOutcome::Refused:
      return AccessReport{"Неправильный пароль на запись", "Неправильный пароль на запись", "Ошибка"};
  }
  return std::nullopt;
}

}  // namespace tarv::balvik
