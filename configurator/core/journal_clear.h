// Clears the device's event journal: a question, the access, "FORMAT 0" and the device's 35 s of work,
// waited without blocking the event loop.
#pragma once

#include <QString>

#include "configurator/core/tool_host.h"

namespace tarv::balvik {

inline constexpr int kJournalClearWaitMs = 35000;
inline constexpr int kJournalClearProgress = 3500;

// Asks "Очистить журнал событий?"; confirmed gets the answer. With Yes, runs the clear with password
// (JournalPasswordEdt as typed) and waits wait_ms. True when the device took "FORMAT 0" and the wait ran out.
bool ClearEventJournal(ToolHost& host, const QString& password, bool& confirmed, int wait_ms = kJournalClearWaitMs);

}  // namespace tarv::balvik
