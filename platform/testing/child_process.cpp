/*
 * Runs one program as a child and follows it from a test. Start forks and execs the program with
 * stdin on /dev/null, stdout on a pipe or a file, and stderr where asked. Wait, Running and Signal
 * reap the child and keep its exit code in exit_code_, so every later call returns that code
 * without touching the process again. ReadLine cuts the piped output into lines, holds any
 * unfinished tail in buffer_ for the next call, and appends each line it returns to lines_, which
 * WaitForLine relies on.
 */
#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tarv::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::~ChildProcess() {
  // Only a child that was started and not yet seen to end is killed; waiting up to five seconds
  // lets Wait reap it.
  if (pid_ > 0 && !exit_code_) Signal(SIGKILL, std::chrono::seconds(5));
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stderr_path, const std::string& stdout_path) {
  // All the child needs is made before fork: after it, only async-signal-safe calls until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out_pipe[2], exec_pipe[2];
  // With O_CLOEXEC the exec'd program inherits neither pipe, and a successful exec closes the
  // child's end of exec_pipe, which is what the parent's read below waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // If the parent died before prctl took effect, the child has already been reparented and the
    // death signal would never come, so it gives up at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = stdout_path.empty()
                        ? out_pipe[1]
                        : ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A descriptor given by ShareStderr wins over stderr_path; with neither, the child keeps the
    // parent's standard error.
    const int err = stderr_fd_ >= 0      ? stderr_fd_
                    : stderr_path.empty() ? STDERR_FILENO
                                          : ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in >= 0 && out >= 0 && err >= 0 && ::dup2(in, STDIN_FILENO) >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 &&
        ::dup2(err, STDERR_FILENO) >= 0)
      ::execve(program.c_str(), argv.data(), environ);
    // The parent learns from the pipe that exec failed.
    const int error = errno;
    // Reached only when an open or dup2 failed or execve returned; writing errno makes the
    // parent's read return more than zero bytes.
    [[maybe_unused]] const ssize_t n = ::write(exec_pipe[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(exec_pipe[1]);
  int error = 0;
  ssize_t n = 0;
  if (pid > 0) {
    do n = ::read(exec_pipe[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
  }
  ::close(exec_pipe[0]);
  // A failed fork or a reported exec failure; the child, which exits with 127, is reaped here so
  // it leaves no zombie.
  if (pid < 0 || n > 0) {
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    ::close(out_pipe[0]);
    return false;
  }
  pid_ = pid;
  stdout_fd_ = out_pipe[0];
  return true;
}

bool ChildProcess::Running() { return pid_ > 0 && !Wait(std::chrono::milliseconds(0)); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A normal exit gives its status; a death by signal gives 128 plus the signal, so SIGKILL
      // (9) gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= end) return std::nullopt;
    // The child is polled with WNOHANG every 5 ms, so a time-out is kept to within about that
    // much.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> ChildProcess::Signal(int signal, std::chrono::milliseconds timeout) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  ::kill(pid_, signal);
  return Wait(timeout);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    // A full line already buffered is returned before any time check, so even a zero time-out
    // yields it.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || stdout_fd_ < 0) return std::nullopt;
    pollfd p{stdout_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    // End of file or a read error closes the pipe for good; a tail left in buffer_ without a line
    // end is never returned.
    if (n <= 0) {
      ::close(stdout_fd_);
      stdout_fd_ = -1;
      return std::nullopt;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() < 0) return std::nullopt;
    auto line = ReadLine(left);
    if (!line) return std::nullopt;
    // rfind at position 0 tests only for a prefix; an empty prefix matches the first line read.
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

}  // namespace tarv::testing
