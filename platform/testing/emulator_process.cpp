/*
 * Starts the program at TARV_EMU_PATH as "device --port N" followed by the options, with stdout on
 * ReadLine's pipe.
 */
#include "platform/testing/emulator_process.h"

namespace tarv::testing {

bool EmulatorProcess::StartDevice(int device_port, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"device", "--port", std::to_string(device_port)};
  args.insert(args.end(), options.begin(), options.end());
  return Start(TARV_EMU_PATH, args, "");
}

}  // namespace tarv::testing
