// The broker's test connection to a TCP port of its own.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace tarv::broker {

// The IPv4 address (network byte order) of dotted-decimal text, else the first address a look-up of the
// name gives; 0 when there is none.
in_addr_t ResolveHostAddress(const std::string& host);

// True when a TCP connection to host and port opens within 2 s.
bool ProbeTcpPort(const std::string& host, std::uint16_t port);

}  // namespace tarv::broker
