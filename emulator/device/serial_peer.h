// What sits behind a device's RS485 or RS232 port: a pseudo-terminal linked as <COM folder>/COMn where a
// serial program answers, or a TCP connection. An exchange writes the payload and gathers the answer until
// the line falls quiet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pty_port.h"
#include "protocol/bytes.h"

namespace tarv::emu {

using protocol::Bytes;

struct PeerTiming {
  int answer_wait_ms = 1000;  // for the first byte of the answer
  int quiet_ms = 30;          // silence that ends the answer
};

class SerialPeer {
 public:
  // "COMn" or "tcp:HOST:PORT"; throws std::runtime_error for a bad text or a pty that cannot be made.
  SerialPeer(const std::string& address, PeerTiming timing);
  ~SerialPeer();
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  // Sends payload at the rate of baud_index and returns what came back (empty: the peer was silent or is
  // missing; error() tells why).
  Bytes Exchange(const Bytes& payload, std::uint8_t baud_index);
  const std::string& error() const { return error_; }

 private:
  int Descriptor();  // the pty master, or the TCP socket (connected when needed); -1 on failure
  void Drop();       // forgets a TCP connection the peer closed

  PeerTiming timing_;
  std::unique_ptr<platform::PtyPort> pty_;
  std::string host_;
  int port_ = 0;
  int socket_ = -1;
  std::string error_;
};

}  // namespace tarv::emu
