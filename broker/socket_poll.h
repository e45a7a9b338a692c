// An epoll set of sockets served by the event loop: the loop wakes when any of them is ready, and one
// epoll_wait hands over every ready socket at once, without a registration per read. Level-triggered:
// a socket that still holds bytes after its read is reported again at the next turn. One set serves
// every server of the broker, so a busy loop takes the client and the device side in one turn.
#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <vector>

namespace tarv::broker {

class SocketPoll {
 public:
  class Watcher {
   public:
    virtual void Ready(std::uint32_t events) = 0;

   protected:
    ~Watcher() = default;
  };

  explicit SocketPoll(asio::io_context& io);
  ~SocketPoll();
  SocketPoll(const SocketPoll&) = delete;
  SocketPoll& operator=(const SocketPoll&) = delete;

  // Watches fd for reading (and writing when out); the key names it in the calls below. -1 on failure.
  std::int64_t Add(int fd, Watcher& watcher, bool out = false);
  void SetWriteInterest(std::int64_t key, int fd, bool out);
  // The watcher gets no further call, not even for an event of the turn that runs; closing fd is the caller's.
  void Remove(std::int64_t key);

 private:
  void Wait();
  void Turn();

  struct Entry {
    Watcher* watcher = nullptr;
    std::uint32_t generation = 0;
  };
  int fd_ = -1;
  asio::posix::stream_descriptor descriptor_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> free_;
  bool waiting_ = false;
};

}  // namespace tarv::broker
