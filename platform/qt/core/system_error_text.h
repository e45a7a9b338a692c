// The reason a system call gave, as the system words it, for the programs' messages.
#pragma once

#include <QString>

namespace tarv::qtui {

// The text of an errno value in the user's locale ("No such file or directory"), or of a refused file that
// is not a regular one.
QString SystemErrorText(int error);

}  // namespace tarv::qtui
