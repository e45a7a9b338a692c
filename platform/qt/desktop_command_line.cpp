#include "platform/qt/desktop_command_line.h"

#include <algorithm>
#include <string>

#include "platform/command_line.h"

namespace tarv::qtui {
namespace {

// The options that QApplication takes off the command line itself.
constexpr std::string_view kQtOptionsWithValue[] = {
    "style",  "stylesheet",      "platform",     "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount"};

template <std::size_t N>
bool Listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

std::optional<int> ReadDesktopCommandLine(int argc, char** argv, std::string_view program, std::string_view usage,
                                          const OwnArgument& own) {
  bool help = false;
  std::string error;
  for (int i = 1; i < argc && !help && error.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (platform::IsHelpOption(arg)) {
      help = true;
    } else if (own && own(arg)) {
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Qt takes -name and --name, a value after "=" or as the next argument.
      std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
      const bool has_value = name.find('=') != std::string_view::npos;
      name = name.substr(0, name.find('='));
      if (Listed(kQtOptionsWithValue, name)) {
        if (!has_value && ++i >= argc) error = "параметру " + std::string(arg) + " нужно значение";
      } else if (!Listed(kQtFlags, name) || has_value) {
        error = "неизвестный параметр «" + std::string(arg) + "»";
      }
    } else {
      error = "лишний аргумент «" + std::string(arg) + "»";
    }
  }
  return platform::AnswerCommandLine(help, error, program, usage);
}

}  // namespace tarv::qtui
