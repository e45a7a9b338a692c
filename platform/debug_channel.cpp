#include "platform/debug_channel.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarv::platform {
namespace {

std::uint64_t CountLines(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Opening the pipe or terminal again gives a new open file description, whose O_NONBLOCK is the program's
// alone; a terminal that /proc does not show is opened by its name.
int OpenOwn(int fd, bool terminal) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), kFlags);
  if (own < 0 && terminal) {
    if (const char* name = ::ttyname(fd)) own = ::open(name, kFlags);
  }
  return own;
}

}  // namespace

DebugChannel::DebugChannel(int fd, std::string program) : fd_(fd), program_(std::move(program)) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Socket;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    own_ = OpenOwn(fd, ::isatty(fd) == 1);
    kind_ = own_ >= 0 ? Kind::Own : Kind::Shared;
  }
}

DebugChannel::~DebugChannel() {
  if (own_ >= 0) ::close(own_);
}

std::size_t DebugChannel::Put(std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const char* p = data.data() + done;
    const std::size_t n = data.size() - done;
    ssize_t w = 0;
    if (kind_ == Kind::Socket) {
      w = ::send(fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (kind_ == Kind::Shared) {
      // Without a description of its own: pieces of at most PIPE_BUF bytes, each only while the pipe has
      // room for one, which a write of that size takes without waiting.
      pollfd q{fd_, POLLOUT, 0};
      if (::poll(&q, 1, 0) != 1 || !(q.revents & POLLOUT)) break;
      w = ::write(fd_, p, std::min<std::size_t>(n, PIPE_BUF));
    } else {
      w = ::write(kind_ == Kind::Own ? own_ : fd_, p, n);
    }
    if (w > 0)
      done += static_cast<std::size_t>(w);
    else if (w == 0 || errno != EINTR)
      break;  // EAGAIN: no room now
  }
  return done;
}

void DebugChannel::PutLines(std::string_view lines) {
  const std::size_t n = Put(lines);
  std::size_t behind = n;
  if (n > 0 && n < lines.size() && lines[n - 1] != '\n') {
    const std::size_t end = std::min(lines.find('\n', n), lines.size() - 1) + 1;
    rest_.assign(lines.substr(n, end - n));
    behind = end;
  }
  dropped_ += CountLines(lines.substr(behind));
}

void DebugChannel::Write(std::string_view lines) {
  std::lock_guard lock(mutex_);
  if (!rest_.empty()) rest_.erase(0, Put(rest_));
  if (!rest_.empty()) {
    dropped_ += CountLines(lines);
    return;
  }
  if (dropped_ > 0) {
    const std::string notice = program_ + ": " + std::to_string(dropped_) + " lines of standard error dropped\n";
    const std::size_t n = Put(notice);
    if (n == 0) {
      dropped_ += CountLines(lines);
      return;
    }
    dropped_ = 0;
    if (n < notice.size()) {
      rest_.assign(notice.substr(n));
      dropped_ = CountLines(lines);
      return;
    }
  }
  PutLines(lines);
}

}  // namespace tarv::platform
