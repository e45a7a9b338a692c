#include "configurator/core/journal_clear.h"

#include "configurator/core/session_access.h"
#include "configurator/core/session_timing.h"

namespace tarv::balvik {
namespace {

// The access and "FORMAT 0"; true when the device took it.
bool Format(ToolHost& host, const QString& password) {
  // The device is being changed: the program stays open until "FORMAT 0" has been answered.
  SessionGuard::Scope clearing(host.Guard(), OnExit::Refuse);
  const AccessOutcome access = RunAccess(host.Link(), AccessKind::JournalClear, password);
  if (access != AccessOutcome::Open) {
    if (const auto report = AccessFailureReport(AccessKind::JournalClear, access); report && !report->box.isEmpty()) {
      host.SetStatus(report->status);
      host.Dialogs().Error(report->box, report->title);
    } else {
      host.SetStatus("Очистка журнала не выполнена: прибор не ответил");
    }
    return false;
  }
  host.Link().ExecCommand("DEBUG 0");
  host.ShowProgress(kJournalClearProgress);
  host.SetStatus("Очистка системного журнала...");
  if (!host.Link().ExecCommand("FORMAT 0")) {
    host.HideProgress();
    host.SetStatus("Очистка журнала не выполнена: нет ответа на FORMAT 0");
    return false;
  }
  return true;
}

}  // namespace

bool ClearEventJournal(ToolHost& host, const QString& password, bool& confirmed, int wait_ms) {
  confirmed = host.Dialogs().Question("Очистить журнал событий?");
  if (!confirmed) return false;
  SessionGuard::Scope session(host.Guard(), OnExit::Stop);
  if (!Format(host, password)) return false;
  // The device clears its journal on its own; the exit may cut this wait.
  PumpWithProgress(host.Link(), wait_ms, kJournalClearProgress, [&](int position) { host.SetProgress(position); });
  host.HideProgress();
  host.SetStatus("Журнал событий очищен");
  return true;
}

}  // namespace tarv::balvik
