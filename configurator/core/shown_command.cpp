/*
 * Shows a PASSWORD command as its keyword and one asterisk, with the command's own line end kept
 * so the shown text ends the same way.
 */
#include "configurator/core/shown_command.h"

namespace tarv::balvik {

QByteArray ShownCommand(const QByteArray& command) {
  static const QByteArray kPassword = "PASSWORD ";
  if (!command.startsWith(kPassword)) return command;
  QByteArray end;
  // CR LF is tried before LF and CR alone, so a CR LF ending is kept whole.
  for (const char* line_end : {"\r\n", "\n", "\r"})
    if (command.endsWith(line_end)) {
      end = line_end;
      break;
    }
  return kPassword + "*" + end;
}

}  // namespace tarv::balvik
