// How a program answers a command line that it does not run with: a request for help, or an argument that
// it does not take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarv::platform {

// "--help" or "-h".
bool IsHelpOption(std::string_view arg);

// The exit code that ends the start: with help the usage goes to standard output (0); with an error
// "program: error" and the usage go to standard error (2). Nothing when the program is to run.
std::optional<int> AnswerCommandLine(bool help, const std::string& error, std::string_view program,
                                     std::string_view usage);

}  // namespace tarv::platform
