// A blocking TCP client socket on 127.0.0.1 for tests, every wait bounded by a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarv::testing {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class TestSocket {
 public:
  TestSocket() = default;
  TestSocket(TestSocket&& other) noexcept;
  TestSocket& operator=(TestSocket&& other) noexcept;
  ~TestSocket();

  bool Connect(int port, milliseconds timeout = milliseconds(2000));
  bool connected() const { return fd_ >= 0; }

  // One write with TCP_NODELAY, as the broker's clients write each message.
  bool Send(const Bytes& bytes);
  bool Send(std::string_view text);

  // Exactly n bytes, or nothing when they do not arrive in time or the peer closes first.
  std::optional<Bytes> ReceiveExactly(std::size_t n, milliseconds timeout = milliseconds(3000));
  // Whatever arrives until the time is up (or the peer closes).
  Bytes ReceiveFor(milliseconds time);
  // True when the peer closes within the time; bytes that arrive first are kept in Dropped().
  bool ExpectClosed(milliseconds timeout = milliseconds(3000));
  const Bytes& Dropped() const { return dropped_; }

  void Close();

 private:
  // Waits for readable data; false on time-out.
  bool WaitReadable(milliseconds timeout);
  int fd_ = -1;
  bool peer_closed_ = false;
  Bytes dropped_;
};

}  // namespace tarv::testing
