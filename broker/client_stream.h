// Message borders on a client connection. A client writes one message at a time, but TCP may join
// messages or split one over several reads: this finds each whole message (an 8-byte command or a frame
// of its declared length) and keeps an incomplete one until the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarv::broker {

class ClientMessageSink {
 public:
  virtual ~ClientMessageSink() = default;
  // One message to handle as a lone read; at most 2048 bytes.
  virtual void Message(const std::uint8_t* data, std::size_t size) = 0;
  // A frame that declares more than a read may hold; the bytes that follow are dropped.
  virtual void Oversized(std::size_t declared_size) = 0;
};

class ClientStream {
 public:
  void Feed(const std::uint8_t* data, std::size_t size, ClientMessageSink& sink);
  bool HasPending() const { return !pending_.empty(); }
  // Hands an incomplete message on as it stands, when nothing completed it in time.
  void Expire(ClientMessageSink& sink);

 private:
  std::vector<std::uint8_t> pending_;
};

}  // namespace tarv::broker
