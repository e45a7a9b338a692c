// The broker's lines as the soak reads them from its standard error while it runs: for each watched device
// the latest lines that name it, and the latest lines about the broker as a whole (commands that end sessions
// or busy windows, restarts, exceptions), each with the time the soak read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/peers.h"

namespace tarv::bench {

struct SeenLine {
  WallMs read = 0;
  std::string text;
};

class SoakLogWatch {
 public:
  // Follows the file from its start; device_ids are the devices whose lines are kept. The part read is
  // given back to the disk.
  SoakLogWatch(std::string path, std::vector<std::uint32_t> device_ids);
  ~SoakLogWatch();

  // Lines about the client slot of the device's pair are kept with the device's.
  void WatchSlot(std::size_t index, unsigned slot);
  // Reads what is there now (call before looking at the lines at the end).
  void CatchUp();
  // The kept lines of device index read from since on, and the broker-wide lines in the same span.
  std::vector<SeenLine> DeviceLines(std::size_t index, WallMs since) const;
  std::vector<SeenLine> BrokerLines(WallMs since, WallMs until) const;

  // The index of the watched device a line names as a whole number, or -1.
  static int DeviceOf(const std::string& line, const std::vector<std::uint32_t>& ids);

 private:
  void Follow();
  void ReadMore();
  void Take(std::string line);

  std::string path_;
  std::vector<std::uint32_t> ids_;
  std::vector<std::vector<std::string>> slot_marks_;  // per device
  std::atomic<bool> stop_{false};
  std::mutex read_mutex_;     // the file position and the partial line
  mutable std::mutex mutex_;  // the lines and the slot marks
  std::vector<std::deque<SeenLine>> device_lines_;
  std::deque<SeenLine> broker_lines_;
  std::string partial_;
  long long offset_ = 0;
  long long punched_ = 0;
  std::thread thread_;
};

}  // namespace tarv::bench
