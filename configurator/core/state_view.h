// One refresh of the state view: the registers and counters (firmware generation "2.XX" only), the
// steps and the state line.
#pragma once

#include <QStringList>
#include <optional>

#include "configurator/core/console_link.h"
#include "configurator/formats/registers.h"

namespace tarv::balvik {

struct StateRefresh {
  QStringList lines;  // for the hidden memo; a reply's line ends split it
  std::optional<RegisterValues> registers;
};

// generation is the chosen firmware generation (1 is "2.XX").
StateRefresh RefreshState(ConsoleLink& link, std::optional<int> generation);

}  // namespace tarv::balvik
