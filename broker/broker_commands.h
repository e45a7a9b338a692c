// The administrative commands of the client port: 8-byte messages "Qor", code, parameter.
#pragma once

#include <cstdint>
#include <functional>

#include "broker/tcp_server.h"

namespace tarv::broker {

class Broker;

class BrokerCommands {
 public:
  explicit BrokerCommands(Broker& broker) : broker_(broker) {}

  // The 8 received bytes from the connection in slot (0 when it holds none). done runs once the command,
  // its replies and its pauses are over (at once for most commands); until then the connection's
  // further messages wait.
  void Execute(TcpConnection& c, std::uint8_t slot, const std::uint8_t* data, std::function<void()> done);

 private:
  Broker& broker_;
};

}  // namespace tarv::broker
