/*
 * Wraps an epoll set in an asio stream_descriptor, so that the io_context wakes when any watched
 * socket is ready. Turn then collects up to kBatch events without blocking and passes each one to
 * its live watcher. Each key packs a slot index into its low 32 bits and the slot's generation
 * into its high 32 bits. Remove bumps the generation and returns the slot to free_ for reuse, so
 * events and keys left over from the old registration are ignored. Waiting is armed again only
 * while some slot is in use.
 */
#include "broker/socket_poll.h"

#include <sys/epoll.h>
#include <unistd.h>


namespace tarv::broker {
namespace {

constexpr int kBatch = 256;

std::uint64_t Data(std::uint32_t index, std::uint32_t generation) {
  // Index 3 with generation 2 gives 0x0000000200000003.
  return (static_cast<std::uint64_t>(generation) << 32) | index;
}

}  // namespace

SocketPoll::SocketPoll(asio::io_context& io) : fd_(::epoll_create1(EPOLL_CLOEXEC)), descriptor_(io) {
  std::error_code ec;
  // If epoll_create1 failed, fd_ stays -1 and the descriptor stays unassigned, so every later
  // epoll_ctl in Add fails and returns -1.
  if (fd_ >= 0) descriptor_.assign(fd_, ec);
}

SocketPoll::~SocketPoll() {
  std::error_code ec;
  descriptor_.close(ec);  // closes fd_
}

std::int64_t SocketPoll::Add(int fd, Watcher& watcher, bool out) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[index];
  e.watcher = &watcher;
  epoll_event ev{};
  ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
  ev.data.u64 = Data(index, e.generation);
  // On failure the slot goes back to free_ with its generation unchanged.
  if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    e.watcher = nullptr;
    free_.push_back(index);
    return -1;
  }
  // The first Add, or the first one after the set fell idle, starts the wait.
  if (!waiting_) Wait();
  return static_cast<std::int64_t>(ev.data.u64);
}

void SocketPoll::SetWriteInterest(std::int64_t key, int fd, bool out) {
  epoll_event ev{};
  ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
  // The key must be one returned by Add for this fd, because it is stored as the event data
  // unchanged.
  ev.data.u64 = static_cast<std::uint64_t>(key);
  ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev);
}

void SocketPoll::Remove(std::int64_t key) {
  const auto index = static_cast<std::uint32_t>(key);
  if (key < 0 || index >= entries_.size()) return;
  Entry& e = entries_[index];
  // A key whose generation does not match, or whose slot is already empty, is ignored, so a second
  // Remove of the same key does nothing.
  if (e.generation != static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) >> 32) || !e.watcher) return;
  e.watcher = nullptr;
  ++e.generation;  // an event of this turn that names the old key is passed over
  free_.push_back(index);
}

void SocketPoll::Wait() {
  waiting_ = true;
  // Closing the descriptor completes the wait with an error, and the handler then returns without
  // touching the set.
  descriptor_.async_wait(asio::posix::stream_descriptor::wait_read, [this](std::error_code ec) {
    if (ec) return;  // the poll is going
    waiting_ = false;
    Turn();
  });
}

void SocketPoll::Turn() {
  epoll_event events[kBatch];
  // A timeout of 0 does not block, because the descriptor was readable; events beyond the 256
  // remain pending and make the descriptor ready again for the next turn.
  const int n = ::epoll_wait(fd_, events, kBatch, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t data = events[i].data.u64;
    const auto index = static_cast<std::uint32_t>(data);
    if (index >= entries_.size()) continue;
    const Entry& e = entries_[index];
    // Watchers removed by an earlier Ready call in this same batch fail this check and are
    // skipped.
    if (e.generation != static_cast<std::uint32_t>(data >> 32) || !e.watcher) continue;
    e.watcher->Ready(events[i].events);
  }
  // Ready may already have called Add and armed a wait. Otherwise the wait is armed again only
  // while entries_ holds more slots than free_, that is, while at least one slot is live.
  if (!waiting_ && entries_.size() > free_.size()) Wait();
}

}  // namespace tarv::broker
