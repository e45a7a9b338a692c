// Copies the first 512 bytes of one flash page from the device or into it, in 8 blocks of 64.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "configurator/core/console_link.h"

namespace tarv::balvik {

struct PageRead {
  std::string bytes;  // 512 bytes when the read succeeded
  QString error;      // else what went wrong
};
PageRead ReadFlashPage(ConsoleLink& link, int page);

struct PageWrite {
  int written = 0;  // blocks the device confirmed with "NUM:"
  QString error;    // a positioning command went unanswered: nothing was sent
};
// bytes: exactly 512.
PageWrite WriteFlashPage(ConsoleLink& link, int page, const std::string& bytes);

}  // namespace tarv::balvik
