// The dialogs the windows use: message boxes on the screen, or what a test installed.
#pragma once

#include "platform/qt/core/user_dialogs.h"

namespace tarv::qtui {

// The installed dialogs; message boxes on the screen unless a test installed its own.
UserDialogs& Dialogs();

// Installs d (nullptr: back to the message boxes); the caller keeps ownership.
void SetDialogs(UserDialogs* d);

}  // namespace tarv::qtui
