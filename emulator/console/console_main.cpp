// tarv-emu console: a TARV-5 text console on a pseudo-terminal linked as <COM folder>/COMn.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "emulator/console/console_pty.h"

namespace {

using tarv::emu::ConsoleBehaviour;
using tarv::emu::ConsoleConfig;
using tarv::emu::ConsolePty;

constexpr const char* kUsage =
    "usage: tarv-emu console [options]\n"
    "  --com N               serve <COM folder>/COMN (1)\n"
    "  --version M.mm        firmware version that VER reports (3.07)\n"
    "  --password TEXT       write access only after PASSWORD TEXT; none: always open\n"
    "  --silent              answer nothing\n"
    "  --delay-ms N          wait N ms after a command before its answer (0)\n"
    "  --chunks N            send each answer in N pieces (1) ...\n"
    "  --gap-ms N            ... N ms apart (20)\n"
    "  --unasked TEXT        send TEXT unasked ...\n"
    "  --unasked-every-ms N  ... every N ms (1000)\n"
    "The COM folder is $TARV_COM_DIR, else $XDG_RUNTIME_DIR/tarv-com, else /tmp/tarv-com-<uid>.\n"
    "Prints \"ready PATH\" once the port is there; SIGTERM or SIGINT ends it.\n";

struct Options {
  int com = 1;
  ConsoleConfig config;
  ConsoleBehaviour behaviour;
  std::string unasked;
  long unasked_every_ms = 1000;
};

bool Number(const std::string& text, long max, long& out) {
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= 0 && out <= max;
}

std::string ParseOptions(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      help = true;
      return {};
    }
    if (name == "--silent") {
      o.behaviour.silent = true;
      continue;
    }
    if (i + 1 >= argc) return "missing value for " + name;
    const std::string value = argv[++i];
    long n = 0;
    if (name == "--com" && Number(value, 255, n) && n >= 1) o.com = static_cast<int>(n);
    else if (name == "--version") o.config.version = value;
    else if (name == "--password") o.config.password = value;
    else if (name == "--delay-ms" && Number(value, 600000, n)) o.behaviour.delay = std::chrono::milliseconds(n);
    else if (name == "--chunks" && Number(value, 4096, n) && n >= 1) o.behaviour.chunks = static_cast<int>(n);
    else if (name == "--gap-ms" && Number(value, 600000, n)) o.behaviour.gap = std::chrono::milliseconds(n);
    else if (name == "--unasked") o.unasked = value;
    else if (name == "--unasked-every-ms" && Number(value, 86400000, n) && n >= 1) o.unasked_every_ms = n;
    else return "bad option " + name + " " + value;
  }
  return {};
}

}  // namespace

int RunConsole(int argc, char** argv) {
  Options o;
  bool help = false;
  if (const std::string error = ParseOptions(argc, argv, o, help); !error.empty()) {
    std::fprintf(stderr, "tarv-emu console: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the serving thread inherits the mask
  try {
    ConsolePty console(o.com, o.config, o.behaviour);
    console.Start();
    std::printf("ready %s\n", console.link_path().c_str());
    std::fflush(stdout);
    const timespec every{o.unasked_every_ms / 1000, (o.unasked_every_ms % 1000) * 1000000};
    for (;;) {
      if (o.unasked.empty()) {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        break;
      }
      if (sigtimedwait(&stop_signals, nullptr, &every) > 0) break;
      console.SendUnasked(o.unasked);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarv-emu console: %s\n", e.what());
    return 1;
  }
  return 0;
}
