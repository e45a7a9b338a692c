// The white list of admitted factory serial numbers (enabl_hw.txt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/white_list_line.h"

namespace tarv::broker {

// The line reader is shared with the monitor's editor.
using protocol::ParseWhiteListLine;
using protocol::ParseWhiteListText;
using protocol::WhiteListEntry;

// Index whose start equals serial, or else the first index whose start is greater.
std::int64_t FindWhiteListPos(const std::vector<WhiteListEntry>& table, std::int64_t low, std::int64_t high,
                             std::uint32_t serial);

class WhiteList {
 public:
  // 0, or the errno of a file that is missing (ENOENT) or cannot be read (a FIFO or a device is refused
  // at once); the table is then empty.
  int LoadFile(const std::string& path);
  // Replaces the table: entries sorted by start (stable) and coalesced.
  void Load(std::vector<WhiteListEntry> entries);
  bool IsSerialAllowed(std::uint32_t serial) const;
  const std::vector<WhiteListEntry>& Entries() const { return table_; }

 private:
  std::vector<WhiteListEntry> table_;
};

}  // namespace tarv::broker
