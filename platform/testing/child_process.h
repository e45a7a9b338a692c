// A child process with its standard output on a pipe and its standard error in a file. Its standard input is
// /dev/null, and it gets SIGTERM when the thread that started it ends (a crashed test, a killed load run).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarv::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills a child that is still running

  // Starts program with args; stderr goes to stderr_path (empty: inherited), stdout to stdout_path
  // (empty: the pipe that ReadLine reads).
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& stderr_path,
             const std::string& stdout_path = "");
  // The next Start puts standard error on fd instead: the same open file description as the caller's, as a
  // shell's pipe is shared.
  void ShareStderr(int fd) { stderr_fd_ = fd; }

  bool Running();
  // Sends the signal and waits for the end; the exit code, 128 + signal when killed, nothing on time-out.
  std::optional<int> Signal(int signal, std::chrono::milliseconds timeout);
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // The next line of standard output, without its line end; nothing on time-out or at its end.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Reads lines until one begins with prefix and returns it; the lines passed over are kept in Lines().
  std::optional<std::string> WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout);
  const std::vector<std::string>& Lines() const { return lines_; }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<int> exit_code_;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace tarv::testing
