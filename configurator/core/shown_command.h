// A command as the exchange log and the terminal's command line show it: a password as "*".
#pragma once

#include <QByteArray>

namespace tarv::balvik {

QByteArray ShownCommand(const QByteArray& command);

}  // namespace tarv::balvik
