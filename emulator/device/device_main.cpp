#include <cstdio>

int RunDevice(int, char**) {
  std::fprintf(stderr, "tarv-emu: the device mode is not built yet\n");
  return 2;
}
