#include <cstdio>

int RunConsole(int, char**) {
  std::fprintf(stderr, "tarv-emu: the console mode is not built yet\n");
  return 2;
}
