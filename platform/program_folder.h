// A desktop program's own folder, where its INI file and lists live.
#pragma once

#include <string>

namespace tarv::platform {

// $<PROGRAM>_HOME when set (program upper-cased, e.g. BALVIK_HOME), else $XDG_CONFIG_HOME/<program>,
// else ~/.config/<program>; created when missing. Ends without a slash.
std::string ProgramFolder(const std::string& program);

}  // namespace tarv::platform
