// Standard error as the debug output, written without ever blocking the event loop and without changing the
// flags of a descriptor the broker shares with other writers (a shell, its own standard output): a pipe gets
// an open file description of its own, opened non-blocking; a socket (journald's stream under systemd) is
// written with MSG_DONTWAIT; a file or terminal is written as it is. What a full pipe or socket does not
// take is dropped.
#pragma once

#include <mutex>
#include <string_view>

namespace tarv::broker {

class DebugChannel {
 public:
  // Looks at what fd is; fd itself stays open and unchanged.
  explicit DebugChannel(int fd);
  ~DebugChannel();
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;

  // Writes data (from any thread); false when some of it was dropped.
  bool Write(std::string_view data);

 private:
  enum class Kind { Plain, OwnPipe, SharedPipe, Socket };
  bool WriteSharedPipe(std::string_view data);

  std::mutex mutex_;
  Kind kind_ = Kind::Plain;
  int fd_;
  int own_ = -1;  // the pipe's own open file description
};

}  // namespace tarv::broker
