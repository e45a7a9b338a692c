/*
 * Serves a scripted device console on the master side of a pseudo-terminal. Run polls the master
 * for input, gathers bytes into one command until the line has been quiet for kCommandEnd, records
 * it, asks the model for the answer and schedules that answer in timed pieces on a pending queue.
 * Other threads add to the queue or read the recorded commands under the mutex. The loop takes due
 * pieces out while holding the lock and writes them after releasing it, so a slow line never
 * blocks those callers. Start runs the loop on its own thread; Stop, also run by the destructor,
 * sets the flag and joins.
 */
#include "emulator/console/console_pty.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarv::emu {
namespace {

// A command has ended when nothing more came for this long (commands have no terminator).
constexpr auto kCommandEnd = std::chrono::milliseconds(15);
// Poll timeout, which bounds how late a command's end or a due piece is noticed and how long
// WriteAll waits for room between tries.
constexpr int kPollMs = 2;
// A line that nobody reads loses its bytes: what cannot go out for this long is dropped ...
constexpr auto kWriteGiveUp = std::chrono::milliseconds(100);
// ... and a full transmit queue takes no more.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

}  // namespace

ConsolePty::ConsolePty(int com_number, ConsoleConfig config, ConsoleBehaviour behaviour)
    : pty_(std::make_unique<platform::PtyPort>(com_number, platform::PtyPort::Options{})),
      model_(std::move(config)),
      behaviour_(behaviour) {}

ConsolePty::~ConsolePty() { Stop(); }

void ConsolePty::Start() { thread_ = std::thread([this] { Run(); }); }

// The flag goes up before the join so that a WriteAll waiting for room also returns; a second
// call, or a call without Start, skips the join because the thread is not joinable.
void ConsolePty::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ConsolePty::SetBehaviour(const ConsoleBehaviour& behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = behaviour;
}

// Queued with the current time, so the loop writes it on its next pass; it is dropped silently
// when the queue is full.
void ConsolePty::SendUnasked(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  Queue(Clock::now(), bytes);
}

std::vector<std::string> ConsolePty::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

termios ConsolePty::PortSettings() const {
  return pty_->SlaveSettings();
}

// A piece is refused whole, never cut, when it would take the total past kMaxPendingBytes;
// pending_bytes_ must equal the sum of queued sizes, which Run keeps by subtracting as it takes
// entries out. Callers hold mutex_.
void ConsolePty::Queue(Clock::time_point at, std::string bytes) {
  if (pending_bytes_ + bytes.size() > kMaxPendingBytes) return;
  pending_bytes_ += bytes.size();
  pending_.push_back({at, std::move(bytes)});
}

void ConsolePty::Schedule(const std::string& answer, Clock::time_point from) {
  // At least one piece and at most one per byte. For example, a 10-byte answer with chunks 3 gives
  // size 3 and pieces of 3, 3 and 4 bytes; chunks 0 or an empty answer give a single piece.
  const int chunks = std::max(1, std::min<int>(behaviour_.chunks, static_cast<int>(answer.size())));
  const std::size_t size = answer.size() / chunks;
  // Times count from the command's last byte, so a delay shorter than kCommandEnd is already due
  // when scheduled.
  auto at = from + behaviour_.delay;
  for (int i = 0; i < chunks; ++i) {
    const std::size_t start = i * size;
    const std::size_t length = i == chunks - 1 ? answer.size() - start : size;
    Queue(at, answer.substr(start, length));
    at += behaviour_.gap;
  }
}

// The give-up clock restarts at every write that makes progress, so only a line that takes nothing
// for kWriteGiveUp is cut off; any other error, or a zero return, ends the write at once.
bool ConsolePty::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  auto progress = Clock::now();
  while (done < bytes.size() && !stop_) {
    const ssize_t n = write(pty_->master(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      progress = Clock::now();
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (Clock::now() - progress >= kWriteGiveUp) return false;
      pollfd p{pty_->master(), POLLOUT, 0};
      // Waits for room instead of spinning; the result does not matter because the write is simply
      // retried.
      poll(&p, 1, kPollMs);
    } else {
      return false;
    }
  }
  return done == bytes.size();
}

void ConsolePty::Run() {
  std::string command;
  Clock::time_point last_byte{};
  while (!stop_) {
    pollfd p{pty_->master(), POLLIN, 0};
    // At most 4096 bytes per pass; a longer burst goes on in later passes and stays one command
    // while the gaps stay under kCommandEnd.
    if (poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = read(pty_->master(), buffer, sizeof buffer);
      if (n > 0) {
        command.append(buffer, static_cast<std::size_t>(n));
        last_byte = Clock::now();
      }
    }
    const auto now = Clock::now();
    std::vector<std::string> due;
    {
      std::lock_guard lock(mutex_);
      // Example: bytes at 0 ms and 10 ms form one command, which the first pass at 25 ms or later
      // closes.
      if (!command.empty() && now - last_byte >= kCommandEnd) {
        commands_.push_back(command);
        const std::string answer = model_.Answer(command);
        // A silent console still records and clears the command; it only schedules nothing.
        if (!behaviour_.silent) Schedule(answer, last_byte);
        command.clear();
      }
      // Answers and unasked sends can be queued out of time order; the sort, stable for equal
      // times, lets the loop below take due pieces off the front in order.
      std::stable_sort(pending_.begin(), pending_.end(),
                       [](const Pending& a, const Pending& b) { return a.at < b.at; });
      while (!pending_.empty() && pending_.front().at <= now) {
        pending_bytes_ -= pending_.front().bytes.size();
        due.push_back(std::move(pending_.front().bytes));
        pending_.erase(pending_.begin());
      }
    }
    // The due pieces are already off the queue, so once a write fails the rest of this pass is
    // lost.
    for (const auto& bytes : due)
      if (!WriteAll(bytes)) break;
  }
}

}  // namespace tarv::emu
