// tarv-emu MODE [options]: a TARV-5 as the programs see it from outside.
#include <string>

#include "platform/command_line.h"
#include "platform/this_process.h"

// Each runner gets argc-1 and argv+1, so its argv[0] is the mode word and its own options start at
// index 1, where ReadOptions begins reading.
int RunDevice(int argc, char** argv);   // device/device_main.cpp
int RunConsole(int argc, char** argv);  // console/console_main.cpp
int RunAdapter(int argc, char** argv);  // adapter/adapter_main.cpp

namespace {

constexpr const char* kUsage =
    "usage: tarv-emu device  [options]   connect to a broker's device port\n"
    "       tarv-emu console [options]   serve a device console on a pseudo-terminal\n"
    "       tarv-emu adapter [options]   a raw TCP adapter that echoes or bridges to a pseudo-terminal\n"
    "       tarv-emu MODE --help         options of a mode\n";

}  // namespace

int main(int argc, char** argv) {
  tarv::platform::IgnoreFileSizeSignal();
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "device") return RunDevice(argc - 1, argv + 1);
  if (mode == "console") return RunConsole(argc - 1, argv + 1);
  if (mode == "adapter") return RunAdapter(argc - 1, argv + 1);
  // An empty mode means no argument was given; a word starting with '-', such as "--verbose", is
  // reported as an unknown option, and any other word as an unknown mode.
  const std::string error =
      mode.empty() ? "no mode given" : (mode[0] == '-' ? "unknown option '" : "unknown mode '") + mode + "'";
  // Whether the word was a help option travels with the error text, and the value
  // AnswerCommandLine returns is dereferenced to give the exit status.
  return *tarv::platform::AnswerCommandLine(tarv::platform::IsHelpOption(mode), error, "tarv-emu", kUsage);
}
