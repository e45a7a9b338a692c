// tarv-emu device as a child process; its event lines are read from its standard output.
#pragma once

#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace tarv::testing {

class EmulatorProcess : public ChildProcess {
 public:
  // Connects a device to device_port with further options, e.g. {"--id", "7", "--serial", "99"}.
  bool StartDevice(int device_port, const std::vector<std::string>& options);
};

}  // namespace tarv::testing
