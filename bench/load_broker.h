// Dorvel as the load runs start it: limits for thousands of sessions, its settings, logs and output in one folder.
#pragma once

#include <memory>
#include <string>

#include "broker/tests/support/broker_process.h"

namespace tarv::bench {

using testing::BrokerProcess;

// Starts Dorvel and waits for its ports; throws when it does not come up.
std::unique_ptr<BrokerProcess> StartLoadBroker(const std::string& dorvel, unsigned debug_level,
                                               const std::string& dir);
// SIGTERM, SIGKILL when it has not ended after 30 s; the exit status (128 + signal when killed), -1 when unknown.
int StopLoadBroker(BrokerProcess& broker);

}  // namespace tarv::bench
