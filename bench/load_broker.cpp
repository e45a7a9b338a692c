/*
 * Starts the processes the load benchmark measures. Dorvel and tarv-anchor both go through the
 * testing BrokerProcess with the same options, so the anchor reads the settings Dorvel would get.
 * StartLoadBroker relies on Start's own wait, while StartAnchor launches on a free base port and
 * polls the two ports itself. The echo baseline is this program again in --echo-server mode, which
 * announces its port on stdout.
 */
#include "bench/load_broker.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "bench/peers.h"
#include "platform/this_process.h"

namespace tarv::bench {

using namespace std::chrono_literals;

namespace {

testing::BrokerOptions LoadOptions(const std::string& program, unsigned debug_level, const std::string& dir) {
  testing::BrokerOptions options;
  options.dorvel = program;
  options.dir = dir;
  options.debug_level = static_cast<int>(debug_level);
  // MaxGPRS and MaxCC are raised above their defaults so that thousands of sessions are admitted.
  options.extra = {{"MaxGPRS", "15000"}, {"MaxCC", "20000"}};
  return options;
}

}  // namespace

std::unique_ptr<BrokerProcess> StartLoadBroker(const std::string& dorvel, unsigned debug_level,
                                               const std::string& dir) {
  auto broker = std::make_unique<BrokerProcess>(LoadOptions(dorvel, debug_level, dir));
  if (!broker->Start(20s)) throw std::runtime_error("Dorvel did not start; see " + broker->debug_path());
  return broker;
}

std::unique_ptr<BrokerProcess> StartAnchor(const std::string& anchor, const std::string& dir) {
  auto relay = std::make_unique<BrokerProcess>(LoadOptions(anchor, 0, dir));
  const auto end = std::chrono::steady_clock::now() + 20s;
  // A failed Launch, a relay that exits, or 20 s without both ports listening all fall through to
  // the throw.
  if (relay->Launch(testing::FindFreeBasePort())) {
    while (std::chrono::steady_clock::now() < end && relay->process().Running()) {
      if (testing::IsListening(relay->client_port()) && testing::IsListening(relay->device_port())) return relay;
      std::this_thread::sleep_for(10ms);
    }
  }
  throw std::runtime_error("tarv-anchor did not start; see " + relay->debug_path());
}

int StopLoadBroker(BrokerProcess& broker) {
  // An empty result from Stop means the process did not end within 30 s. It then gets SIGKILL and
  // up to 5 s more, and -1 if that also gives no status.
  if (const auto status = broker.Stop(30s)) return *status;
  return broker.process().Signal(SIGKILL, 5s).value_or(-1);
}

EchoProcess::EchoProcess(const std::string& bench, unsigned threads, const std::string& dir) {
  if (process_.Start(bench, {"--echo-server", std::to_string(threads)}, dir + "/echo-stderr.txt"))
    if (const auto line = process_.WaitForLine("port ", 10s)) port_ = std::stoi(line->substr(5));
  if (port_ == 0) throw std::runtime_error("the echo server did not start");
}

int RunEchoServer(unsigned threads) {
  platform::RaiseFileLimit();
  // The acceptor runs on io, while the sessions it accepts run on the threads of echo_threads.
  LoadThreads echo_threads(threads);
  asio::io_context io;
  EchoServer echo(io, echo_threads);
  asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&io](std::error_code, int) { io.stop(); });
  std::printf("port %u\n", echo.Endpoint().port());
  // The flush is needed because stdout on a pipe is fully buffered, and the parent is waiting for
  // this line.
  std::fflush(stdout);
  io.run();
  return 0;
}

}  // namespace tarv::bench
