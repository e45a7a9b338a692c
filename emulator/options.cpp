/*
 * Turns a mode's command line into name and value pairs for a handler the caller supplies, and
 * parses bounded decimal numbers. ReadOptions walks argv from index 1, splits "--name=value" at
 * the first '=', takes the next argument as the value unless the name is listed as a flag, and
 * stops at the first help option or the first error the handler returns.
 */
#include "emulator/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/command_line.h"

namespace tarv::emu {

bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& out) {
  // The leading digit is checked because strtoull on its own would accept leading blanks and a
  // sign, and "-1" would wrap to a huge value that could still pass the max test.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && out <= max;
}

std::string ReadOptions(int argc, char** argv, std::initializer_list<std::string_view> flags, bool& help,
                        const std::function<std::string(const std::string& name, const std::string& value)>& take) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    if (tarv::platform::IsHelpOption(name)) {
      help = true;
      return {};
    }
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (std::find(flags.begin(), flags.end(), name) == flags.end()) {
      if (i + 1 >= argc) return "missing value for " + name;
      value = argv[++i];
    }
    if (std::string error = take(name, value); !error.empty()) return error;
  }
  return {};
}

}  // namespace tarv::emu
