// tarv-emu MODE [options]: a TARV-5 as the programs see it from outside.
#include <cstdio>
#include <cstring>

int RunDevice(int argc, char** argv);   // device/device_main.cpp
int RunConsole(int argc, char** argv);  // console/console_main.cpp
int RunAdapter(int argc, char** argv);  // adapter/adapter_main.cpp

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "device") == 0) return RunDevice(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "console") == 0) return RunConsole(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "adapter") == 0) return RunAdapter(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: tarv-emu device  [options]   connect to a broker's device port\n"
               "       tarv-emu console [options]   serve a device console on a pseudo-terminal\n"
               "       tarv-emu adapter [options]   a raw TCP adapter that echoes or bridges to a pseudo-terminal\n"
               "       tarv-emu MODE --help         options of a mode\n");
  return 2;
}
