/*
 * Prints usage or an error for a command line the program will not run with. Help is checked
 * first, so a help request wins over an argument error.
 */
#include "platform/command_line.h"

#include <cstdio>

namespace tarv::platform {

bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

std::optional<int> AnswerCommandLine(bool help, const std::string& error, std::string_view program,
                                     std::string_view usage) {
  if (help) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  if (error.empty()) return std::nullopt;
  // %.*s prints the program name from the string_view, which need not end with a null.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), error.c_str());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

}  // namespace tarv::platform
