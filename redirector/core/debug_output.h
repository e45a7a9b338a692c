// Telvo's debug output: one line a message on standard error, never waiting on it; a line that cannot go
// at once is dropped whole and counted.
#pragma once

#include <QString>

namespace tarv::telvo {

void DebugOutput(const QString& line);

}  // namespace tarv::telvo
