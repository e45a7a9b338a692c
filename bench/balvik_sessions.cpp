// balvik-sessions-bench: a full read and an all write through the emulated console, each against the same
// number of bare exchanges in the same run; what a session adds per exchange.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "configurator/core/sessions.h"
#include "configurator/core/testing/fake_host.h"
#include "emulator/console/console_pty.h"

namespace {

using namespace tarv::balvik;

constexpr int kCom = 9;

struct Run {
  double ms = 0;
  std::size_t exchanges = 0;
};

// The same number of "HARDNUM" exchanges, each with its reply ended by silence.
double BareExchanges(ConsoleLink& link, std::size_t n) {
  QElapsedTimer t;
  t.start();
  for (std::size_t i = 0; i < n; ++i) link.ExecCommand("HARDNUM");
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

template <typename Session>
Run Measure(tarv::emu::ConsolePty& console, Session&& session) {
  const std::size_t before = console.Commands().size();
  QElapsedTimer t;
  t.start();
  session();
  return {static_cast<double>(t.nsecsElapsed()) / 1e6, console.Commands().size() - before};
}

void Print(const char* name, const Run& session, double bare) {
  std::printf("%-12s %9zu %12.0f %12.0f %8.3f %14.2f\n", name, session.exchanges, session.ms, bare, session.ms / bare,
              (session.ms - bare) / static_cast<double>(session.exchanges));
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / ("balvik_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("TARV_COM_DIR", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int status = 0;
  {
    tarv::emu::ConsolePty console(kCom, tarv::emu::ConsoleConfig{.version = "4.10"});
    console.Start();
    ConsoleLink link;
    link.SetTimeoutMs(kMinTimeoutMs);
    SessionGuard guard(link);
    testing::FakeHost host(link);
    host.serial.com_number = kCom;
    host.serial.baud_index = 2;  // the device's own RS232 rate: the all write changes no port setting
    Sessions sessions(link, guard, host);
    if (!link.OpenComPort(host.serial)) {
      std::fprintf(stderr, "cannot open COM%d\n", kCom);
      status = 1;
    } else {
      const Run read = Measure(console, [&] { sessions.ReadConfigFromDevice(true); });
      const double read_bare = BareExchanges(link, read.exchanges);
      const Run write = Measure(console, [&] { sessions.WriteConfigToDevice(true); });
      const double write_bare = BareExchanges(link, write.exchanges);
      std::printf("%-12s %9s %12s %12s %8s %14s\n", "session", "exchanges", "session ms", "bare ms", "ratio",
                  "added ms/exch");
      Print("full read", read, read_bare);
      Print("all write", write, write_bare);
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
