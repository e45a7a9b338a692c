#include "debug_channel.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tarv::broker {

DebugChannel::DebugChannel(int fd) : fd_(fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Socket;
  } else if (S_ISFIFO(st.st_mode)) {
    // Opening the pipe again gives a new open file description, whose O_NONBLOCK is the broker's alone.
    own_ = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    kind_ = own_ >= 0 ? Kind::OwnPipe : Kind::SharedPipe;
  }
}

DebugChannel::~DebugChannel() {
  if (own_ >= 0) ::close(own_);
}

bool DebugChannel::Write(std::string_view data) {
  std::lock_guard lock(mutex_);
  if (kind_ == Kind::SharedPipe) return WriteSharedPipe(data);
  while (!data.empty()) {
    ssize_t n;
    if (kind_ == Kind::Socket)
      n = ::send(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    else
      n = ::write(kind_ == Kind::OwnPipe ? own_ : fd_, data.data(), data.size());
    if (n >= 0)
      data.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR)
      return false;  // EAGAIN: full
  }
  return true;
}

// Without an open file description of its own (no /proc): pieces of at most PIPE_BUF bytes, each only while
// the pipe has room for one, which a write of that size takes whole without waiting.
bool DebugChannel::WriteSharedPipe(std::string_view data) {
  while (!data.empty()) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return false;
    const ssize_t n = ::write(fd_, data.data(), std::min<std::size_t>(data.size(), PIPE_BUF));
    if (n >= 0)
      data.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR)
      return false;
  }
  return true;
}

}  // namespace tarv::broker
