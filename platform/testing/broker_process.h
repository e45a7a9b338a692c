// Dorvel as a child process with its own temporary folder, settings and ports.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"

namespace tarv::testing {

struct BrokerOptions {
  // Dorvel's binary; empty: the one of this build.
  std::string dorvel;
  // The folder for the settings file, LogPath and the output, kept afterwards; empty: a temporary folder that
  // goes with the BrokerProcess.
  std::string dir;
  int debug_level = 1;
  bool check_hw = false;
  // Written to LogPath + "enabl_hw.txt" (Windows-1251 is not needed for digits) when set.
  std::optional<std::string> white_list;
  // Standard error on this descriptor (shared with the test) instead of the file of debug_path(); -1: the file.
  int stderr_fd = -1;
  // Further Name=Value lines of the settings file.
  std::vector<std::pair<std::string, std::string>> extra;
};

class BrokerProcess {
 public:
  explicit BrokerProcess(BrokerOptions options = {});
  ~BrokerProcess();  // stops a running broker and removes a temporary folder

  // Picks a free BasePort, writes the settings and starts Dorvel; true once all four ports listen in time.
  bool Start(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  // Starts Dorvel on the given BasePort without waiting for its ports.
  bool Launch(int base_port);
  // SIGTERM, then the exit code; nothing when it does not end in time.
  std::optional<int> Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

  int base_port() const { return base_port_; }
  int client_port() const { return base_port_ + 2; }
  int device_port() const { return base_port_ + 3; }
  int contact_port() const { return base_port_ + 4; }
  int event_port() const { return base_port_ + 5; }
  const std::string& dir() const { return dir_; }
  std::string log_path() const { return dir_ + "/log/"; }
  ChildProcess& process() { return process_; }

  // A log file of LogPath as UTF-8 lines (read from Windows-1251, CR LF, LF or CR line ends).
  std::vector<std::string> ReadLog(const std::string& name) const;
  // The file of the debug output (standard error), the output so far, and a wait for a line of it that contains text.
  std::string debug_path() const { return dir_ + "/stderr.txt"; }
  std::string DebugOutput() const;
  bool WaitForDebug(const std::string& text, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  // Counts the debug lines that contain text.
  int CountDebug(const std::string& text) const;

 private:
  BrokerOptions options_;
  std::string dir_;
  bool temporary_dir_ = false;
  int base_port_ = 0;
  ChildProcess process_;
};

// A BasePort whose ports +2 to +5 are free on 127.0.0.1 just now.
int FindFreeBasePort();
// True when a TCP socket listens on the port (seen in /proc/net/tcp and tcp6).
bool IsListening(int port);

// Any line of lines that contains text.
bool HasLine(const std::vector<std::string>& lines, const std::string& text);

}  // namespace tarv::testing
