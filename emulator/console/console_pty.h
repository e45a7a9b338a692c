// A device console served on a pseudo-terminal whose slave is linked as <COM folder>/COMn.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/console/console_model.h"
#include "platform/pty_port.h"

namespace tarv::emu {

// How the console answers; the defaults are a well-behaved device.
struct ConsoleBehaviour {
  bool silent = false;                     // no answers at all
  std::chrono::milliseconds delay{0};      // from the end of a command to the first byte of its answer
  int chunks = 1;                          // an answer goes out in this many pieces ...
  std::chrono::milliseconds gap{20};       // ... this far apart
};

class ConsolePty {
 public:
  // Locks the COM number, creates the pty and links it; throws std::runtime_error when the number
  // is taken or any step fails.
  ConsolePty(int com_number, ConsoleConfig config, ConsoleBehaviour behaviour = {});
  ~ConsolePty();  // stops, closes the pty and removes the link while it is still ours

  ConsolePty(const ConsolePty&) = delete;
  ConsolePty& operator=(const ConsolePty&) = delete;

  const std::string& link_path() const { return pty_->link_path(); }

  // Serves until Stop(); Start() does it on a thread of its own.
  void Run();
  void Start();
  void Stop();

  void SetBehaviour(const ConsoleBehaviour& behaviour);
  // Sends bytes that nobody asked for, at once.
  void SendUnasked(const std::string& bytes);
  // Every command received so far, as raw bytes, in order.
  std::vector<std::string> Commands() const;
  // The settings the program on the port has made (baud rate, parity, ...).
  termios PortSettings() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point at;
    std::string bytes;
  };

  void Queue(Clock::time_point at, std::string bytes);
  void Schedule(const std::string& answer, Clock::time_point from);
  // False when the rest was dropped: the line stayed full, or Stop() came.
  bool WriteAll(const std::string& bytes);

  std::unique_ptr<platform::PtyPort> pty_;
  ConsoleModel model_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;  // guards what follows
  ConsoleBehaviour behaviour_;
  std::vector<std::string> commands_;
  std::vector<Pending> pending_;
  std::size_t pending_bytes_ = 0;
};

}  // namespace tarv::emu
