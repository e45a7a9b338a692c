// The broker's work log (buffered, five older generations), its report log and the debug output.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/debug_channel.h"

namespace tarv::broker {

inline constexpr std::uint8_t kLogFlush = 0x80;

class BrokerLog {
 public:
  // log_path ends with '/'; texts are UTF-8 and written to the files in Windows-1251 with CR LF.
  explicit BrokerLog(std::string log_path, std::uint32_t debug_level = 1);
  ~BrokerLog();

  void SetDebugLevel(std::uint32_t level);
  std::uint32_t DebugLevel() const;

  // Level 0 ordinary, 1 detail; bit 0x80 flushes after an accepted line.
  void WriteLog(std::string_view message, std::uint8_t level = 0);
  // Writes the buffered lines to qorbroker.log and rotates it when over the size limit.
  void FlushLog();
  void RotateLogs();
  // At start-up: rotates the work log when it is over the size limit.
  void RotateLogsIfOverLimit();
  bool HasBufferedLines() const;

  // Report log unk_tarv.log: lines as given, written at once. False when the file failed.
  bool WriteReportLine(std::string_view text);
  bool WriteReportLines(const std::vector<std::string>& lines);
  // True when the report log was over the limit and was rotated.
  bool RotateReportLog();

  // A line for the debug output alone, "QorBroker: " + text, while DebugLevel is not 0.
  void DebugOutput(std::string_view text);
  // Writes the pending debug-output lines to standard error.
  void FlushDebugOutput();
  // Called when the first debug line is buffered after a flush of the debug output.
  void SetDebugPendingHook(std::function<void()> hook);

  static constexpr std::uint64_t kSizeLimit = 1512000;

 private:
  // ... owned by the implementation
  void StampTime();  // under mutex_
  bool AppendReport(const std::string& path, std::string_view lines);
  // The outcome of a write to path: a line on standard error when it starts failing or fails otherwise,
  // none while it goes on failing the same way.
  void NoteWrite(const std::string& path, int error);

  const std::string log_path_;
  std::atomic<std::uint32_t> debug_level_;
  std::atomic<bool> flushing_{false};
  std::function<void()> debug_pending_hook_;
  platform::DebugChannel stderr_;

  mutable std::mutex mutex_;
  std::string buffer_;  // UTF-8 lines, each ending in CR LF
  std::string debug_;   // pending debug output
  std::map<std::string, int> write_errors_;  // the last error of each file, 0 after a write
  std::time_t stamp_second_ = -1;
  char stamp_[10] = {};  // "HH:MM:SS " of stamp_second_
};

}  // namespace tarv::broker
