#include "platform/qt/desktop_command_line.h"

#include <algorithm>
#include <string>

#include "platform/command_line.h"

namespace tarv::qtui {
namespace {

// The options that QApplication takes off the command line itself.
constexpr std::string_view kQtOptionsWithValue[] = {
    "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount"};

template <std::size_t N>
bool Listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The error text for the argument at i (moved past a Qt option's value), empty when it is taken.
std::string ReadArgument(int argc, char** argv, int& i, const OwnArgument& own) {
  const std::string arg = argv[i];
  if (own && own(arg)) return {};
  if (arg.size() < 2 || arg[0] != '-') return "лишний аргумент «" + arg + "»";
  // Qt takes -name and --name, with the value after "=" or as the next argument.
  const std::string_view option = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
  const std::string_view name = option.substr(0, option.find('='));
  const bool has_value = name.size() < option.size();
  if (Listed(kQtOptionsWithValue, name)) {
    if (has_value || ++i < argc) return {};
    return "параметру " + arg + " нужно значение";
  }
  if (Listed(kQtFlags, name) && !has_value) return {};
  return "неизвестный параметр «" + arg + "»";
}

}  // namespace

std::optional<int> ReadDesktopCommandLine(int argc, char** argv, std::string_view program, std::string_view usage,
                                          const OwnArgument& own) {
  bool help = false;
  std::string error;
  for (int i = 1; i < argc && !help && error.empty(); ++i) {
    if (platform::IsHelpOption(argv[i])) help = true;
    else error = ReadArgument(argc, argv, i, own);
  }
  return platform::AnswerCommandLine(help, error, program, usage);
}

}  // namespace tarv::qtui
