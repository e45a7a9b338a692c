// Supervision of the broker: the pass every 400 s, the restart request and the soft restart that
// frees and recreates the servers 10 s later, and the hard halt.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarv::broker {

class Broker;

class Supervision {
 public:
  explicit Supervision(Broker& broker);
  ~Supervision();

  // Starts the supervision pass timer (the end of start-up).
  void Start();
  // Asks for a soft restart of the servers with a RestartReason.
  void RequestRestart(std::uint8_t reason);
  // Writes report_text (after the date and time) to the report log and log_text to the work log,
  // flushes, and ends the process with exit code 1.
  [[noreturn]] void HardHalt(std::string_view report_text, std::string_view log_text);

 private:
  Broker& broker_;
};

}  // namespace tarv::broker
