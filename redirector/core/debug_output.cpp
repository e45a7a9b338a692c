#include "redirector/core/debug_output.h"

#include <unistd.h>

#include "platform/debug_channel.h"

namespace tarv::telvo {

void DebugOutput(const QString& line) {
  // Never destroyed: a line may still come while the program's statics go.
  static auto* channel = new platform::DebugChannel(STDERR_FILENO, "Telvo");
  channel->Write(line.toStdString() + "\n");
}

}  // namespace tarv::telvo
