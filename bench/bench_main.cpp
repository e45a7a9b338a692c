// tarv-bench: load runs against Dorvel.
//   tarv-bench [--dorvel PATH] [--anchor PATH] [--seconds S] [--rounds N] [--devices N] [--threads N]
//                [--debug-level N]
//   tarv-bench --soak SECONDS [--dorvel PATH] [--devices N]
//   tarv-bench --echo-server THREADS    (the baseline's device side, started by the benchmark)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/bench_run.h"
#include "bench/load_broker.h"
#include "bench/soak_run.h"
#include "platform/this_process.h"

namespace {

// mkdtemp fills in the X's in place. If it fails, the work directory falls back to /tmp itself.
std::string MakeWorkDir() {
  char tmpl[] = "/tmp/tarv-bench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  return dir ? dir : "/tmp";
}

// Exits with status 2, like the other usage errors, without returning to main.
[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: tarv-bench [--dorvel PATH] [--anchor PATH] [--seconds S] [--devices N] [--threads N]\n"
               "                  [--rounds N] [--debug-level N]\n"
               "       tarv-bench --soak SECONDS [--dorvel PATH] [--devices N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarv::bench;
  BenchOptions bench;
  SoakOptions soak;
  // The programs are looked up next to this executable unless an option names another path;
  // bench.bench is this executable, which the benchmark starts again as the echo server.
  bench.dorvel = soak.dorvel = tarv::platform::OwnFolder() + "/Dorvel";
  bench.anchor = tarv::platform::OwnFolder() + "/tarv-anchor";
  bench.bench = tarv::platform::OwnExecutable();
  bool soaking = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so an option in last place is a usage error. i then steps past
    // the value.
    if (i + 1 >= argc) Usage();
    const std::string v = argv[++i];
    if (a == "--dorvel") {
      bench.dorvel = soak.dorvel = v;
    } else if (a == "--seconds") {
      bench.seconds = std::stod(v);
    } else if (a == "--devices") {
      bench.devices = soak.devices = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--threads") {
      bench.threads = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--rounds") {
      // A round count of 0 is raised to 1.
      bench.rounds = std::max(1u, static_cast<unsigned>(std::stoul(v)));
    } else if (a == "--anchor") {
      bench.anchor = v;
    } else if (a == "--debug-level") {
      bench.debug_level = static_cast<unsigned>(std::stoul(v));
    } else if (a == "--echo-server") {
      // --echo-server runs at once and returns. Later arguments are not read and no work directory
      // is made.
      return RunEchoServer(static_cast<unsigned>(std::stoul(v)));
    } else if (a == "--soak") {
      soaking = true;
      soak.seconds = std::stod(v);
    } else {
      Usage();
    }
  }
  // The work directory is created only after every argument has been accepted.
  bench.work_dir = soak.work_dir = MakeWorkDir();
  try {
    // Any std::exception from either run is printed and turns into exit status 1.
    return soaking ? RunSoak(soak) : RunBenchmark(bench);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarv-bench: %s\n", e.what());
    return 1;
  }
}
