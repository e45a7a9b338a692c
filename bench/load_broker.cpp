#include "bench/load_broker.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace tarv::bench {

using namespace std::chrono_literals;

std::unique_ptr<BrokerProcess> StartLoadBroker(const std::string& dorvel, unsigned debug_level,
                                               const std::string& dir) {
  testing::BrokerOptions options;
  options.dorvel = dorvel;
  options.dir = dir;
  options.debug_level = static_cast<int>(debug_level);
  options.extra = {{"MaxGPRS", "15000"}, {"MaxCC", "20000"}};
  auto broker = std::make_unique<BrokerProcess>(options);
  if (!broker->Start(20s)) throw std::runtime_error("Dorvel did not start; see " + broker->debug_path());
  return broker;
}

int StopLoadBroker(BrokerProcess& broker) {
  if (const auto status = broker.Stop(30s)) return *status;
  return broker.process().Signal(SIGKILL, 5s).value_or(-1);
}

}  // namespace tarv::bench
