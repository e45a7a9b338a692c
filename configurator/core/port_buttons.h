// Which commands the port state allows.
#pragma once

namespace tarv::balvik {

struct PortButtons {
  bool open = false;       // the open button: while the port is closed
  bool close = false;      // the close button and the terminal button: while the port is open
  bool exchanges = false;  // commands that start exchanges: while the port is open and idle
};

PortButtons UpdatePortButtons(bool port_open, bool busy);

}  // namespace tarv::balvik
