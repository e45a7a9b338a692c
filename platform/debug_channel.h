// Standard error as the debug output, written without ever blocking the event loop and without changing the
// flags of a descriptor the program shares with other writers (a shell, a terminal, its own standard output):
// a pipe or a terminal gets an open file description of its own, opened non-blocking; a socket (journald's
// stream under systemd) is written with MSG_DONTWAIT; a file is written as it is. Lines go out whole: when
// a write takes only the front of a line, the rest of that line goes out first at the next write, and every
// line that finds no room is dropped. The first write that finds room again tells how many were dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tarv::platform {

class DebugChannel {
 public:
  // Looks at what fd is; fd itself stays open and unchanged. The drop notice begins with program.
  DebugChannel(int fd, std::string program);
  ~DebugChannel();
  DebugChannel(const DebugChannel&) = delete;
  DebugChannel& operator=(const DebugChannel&) = delete;

  // Writes lines, each ending in '\n' (from any thread).
  void Write(std::string_view lines);

 private:
  enum class Kind { Plain, Own, Shared, Socket };
  // Writes what the descriptor takes at once; returns how many bytes that was.
  std::size_t Put(std::string_view data);
  // Writes lines from a line start; keeps the rest of a line it cut, counts the lines behind it.
  void PutLines(std::string_view lines);

  std::mutex mutex_;
  Kind kind_ = Kind::Plain;
  int fd_;
  std::string program_;
  int own_ = -1;        // the pipe's or terminal's own open file description
  std::string rest_;    // the end of a line whose front went out
  std::uint64_t dropped_ = 0;
};

}  // namespace tarv::platform
