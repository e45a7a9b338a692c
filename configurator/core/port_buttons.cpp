/*
 * Turns the port's open and busy state into which buttons are enabled.
 */
#include "configurator/core/port_buttons.h"

namespace tarv::balvik {

PortButtons UpdatePortButtons(bool port_open, bool busy) {
  return PortButtons{!port_open, port_open, port_open && !busy};
}

}  // namespace tarv::balvik
