// Dorvel as the load runs start it: limits for thousands of sessions, its settings, logs and output in one folder;
// the anchor relay on the same settings file; the baseline's echo server as a process of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/testing/broker_process.h"

namespace tarv::bench {

using testing::BrokerProcess;

// Starts Dorvel and waits for its ports; throws when it does not come up.
std::unique_ptr<BrokerProcess> StartLoadBroker(const std::string& dorvel, unsigned debug_level,
                                               const std::string& dir);
// Starts tarv-anchor with the settings file Dorvel would get and waits for its two ports; throws when it does not.
std::unique_ptr<BrokerProcess> StartAnchor(const std::string& anchor, const std::string& dir);
// SIGTERM, SIGKILL when it has not ended after 30 s; the exit status (128 + signal when killed), -1 when unknown.
int StopLoadBroker(BrokerProcess& broker);

// "tarv-bench --echo-server THREADS" started by the benchmark: its port, read from its first line.
class EchoProcess {
 public:
  EchoProcess(const std::string& bench, unsigned threads, const std::string& dir);
  int port() const { return port_; }
  testing::ChildProcess& process() { return process_; }

 private:
  testing::ChildProcess process_;
  int port_ = 0;
};

// The child's side: serves until SIGTERM, after printing "port N".
int RunEchoServer(unsigned threads);

}  // namespace tarv::bench
