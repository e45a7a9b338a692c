/*
 * Clears the event journal once the user confirms. Inside a session scope it opens access with the
 * password and reports any refusal. It then sends DEBUG 0 and FORMAT 0 and shows progress while
 * waiting wait_ms. `confirmed` tells the caller whether the question was accepted; the result is
 * true only when FORMAT 0 was answered.
 */
#include "configurator/journal_clear.h"

#include "configurator/session_access.h"
#include "configurator/session_timing.h"

namespace tarv::balvik {

bool ClearEventJournal(ToolHost& host, const QString& password, bool& confirmed, int wait_ms) {
  confirmed = host.Dialogs().Question("Очистить журнал событий?");
  if (!confirmed) return false;
  // Held until return, so no other device work can start during the clear, the final wait
  // included.
  SessionGuard::Scope session(host.Guard());
  const AccessOutcome access = RunAccess(host.Link(), AccessKind::JournalClear, password);
  if (access != AccessOutcome::Open) {
    if (const auto report = AccessFailureReport(AccessKind::JournalClear, access); report && !report->box.isEmpty()) {
      host.SetStatus(report->status);
      host.Dialogs().Error(report->box, report->title);
    } else {
      // An outcome with no box text is reported only in the status bar.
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
  PumpWithProgress(wait_ms, kJournalClearProgress, [&](int position) { host.SetProgress(position); });
  host.HideProgress();
  host.SetStatus("Журнал событий очищен");
  return true;
}

}  // namespace tarv::balvik
