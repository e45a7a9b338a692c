// The command line of a desktop program, read before Qt sees it, so that --help and a wrong argument open
// no window and need no display.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tarv::qtui {

// True for an argument that the program itself takes.
using OwnArgument = std::function<bool(std::string_view arg)>;

// Answers --help and refuses an argument that neither the program (own; none when empty) nor Qt takes
// (Qt's own options such as -style NAME or -platform NAME pass to Qt), through platform's AnswerCommandLine.
// The exit code that ends the start; nothing when the program is to run.
std::optional<int> ReadDesktopCommandLine(int argc, char** argv, std::string_view program, std::string_view usage,
                                          const OwnArgument& own = {});

}  // namespace tarv::qtui
