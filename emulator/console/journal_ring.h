// The device's event journal: a ring of 4350 six-byte records on flash pages 0 to 49, 87 records a
// page, counted by "INTEGRAL 6" and cleared by "FORMAT 0".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/console/flash_store.h"

namespace tarv::emu {

struct JournalOptions {
  int count = 0;                // records in the journal, 0..4350
  int ring = -1;                // ring position; -1: right after the newest record
  std::vector<int> empty;       // slots that read as empty (all four time bytes 0xFF)
  std::vector<int> codes;       // event codes, in turn from the oldest record; empty: 0, 1, 2, ...
  int broken = -1;              // a slot whose "PAGEREAD" fails
  std::uint32_t first_time = 0x5CA00000;  // seconds since 1980 of the oldest record; one minute apart
};

class JournalRing {
 public:
  static constexpr int kCapacity = 4350;
  static constexpr int kRecordBytes = 6;
  static constexpr int kPageRecordBytes = 522;

  // Writes the records into the flash.
  JournalRing(FlashStore& flash, const JournalOptions& options);

  // "INTEGRAL 6" and "FORMAT 0"; nothing for any other command.
  std::optional<std::string> Answer(const std::string& command, FlashStore& flash);
  // Empties the journal.
  void Clear(FlashStore& flash);

  int count() const { return count_; }
  int ring() const { return ring_; }
  // Where slot s of the ring stands in the flash.
  static int PageOf(int s) { return kRecordBytes * s / kPageRecordBytes; }
  static int AddrOf(int s) { return kRecordBytes * s % kPageRecordBytes; }

 private:
  int count_ = 0;
  int ring_ = 0;
};

}  // namespace tarv::emu
