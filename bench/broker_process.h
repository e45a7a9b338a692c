// A Dorvel process for the load runs: its own settings file and log folder, its ports, its resident
// memory and CPU time, and the orderly stop by SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tarv::bench {

struct BrokerOptions {
  std::string binary;
  unsigned debug_level = 1;
  std::string work_dir;  // settings file and LogPath inside it
};

class BrokerProcess {
 public:
  // Starts Dorvel on a free BasePort and waits until its client and device ports accept.
  explicit BrokerProcess(const BrokerOptions& options);
  ~BrokerProcess();

  std::uint16_t ClientPort() const { return base_port_ + 2; }
  std::uint16_t DevicePort() const { return base_port_ + 3; }
  std::uint16_t ContactPort() const { return base_port_ + 4; }
  std::uint16_t EventPort() const { return base_port_ + 5; }
  pid_t Pid() const { return pid_; }
  bool Running();

  // VmRSS in bytes.
  std::uint64_t ResidentBytes() const;
  // User plus system time in seconds.
  double CpuSeconds() const;
  // Open file descriptors of the process.
  std::size_t OpenFiles() const;
  // SIGTERM and wait; the exit status (128 + signal when killed).
  int Stop();

 private:
  std::uint16_t base_port_ = 0;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Raises this process's RLIMIT_NOFILE to its hard limit.
void RaiseFileLimit();
// The folder of this executable (build/bin/).
std::string OwnFolder();

}  // namespace tarv::bench
