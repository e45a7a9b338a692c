/*
 * Fills the journal's flash area when constructed and answers the journal's count and format
 * commands. Each record has four time bytes, low byte first, then the slot number mod 16 and an
 * event code; PageOf and AddrOf place slot s.
 */
#include "emulator/console/journal_ring.h"

#include <algorithm>

namespace tarv::emu {

JournalRing::JournalRing(FlashStore& flash, const JournalOptions& options)
    : count_(std::clamp(options.count, 0, kCapacity)) {
  // Without a given position, the position follows the newest record: a count of 10 gives 10, and
  // a full ring of 4350 gives 0.
  ring_ = options.ring >= 0 ? options.ring % kCapacity : count_ % kCapacity;
  // A full ring's oldest record stands at the ring position; a partial one starts at slot 0.
  const int oldest = count_ == kCapacity ? ring_ : 0;
  for (int k = 0; k < count_; ++k) {
    const int s = (oldest + k) % kCapacity;
    std::uint8_t* r = flash.Page(PageOf(s)) + AddrOf(s);
    // Record k of the oldest-first order is k minutes after first_time.
    const std::uint32_t time = options.first_time + 60u * static_cast<std::uint32_t>(k);
    for (int b = 0; b < 4; ++b) r[b] = static_cast<std::uint8_t>(time >> (8 * b));
    r[4] = static_cast<std::uint8_t>(s % 16);
    r[5] = static_cast<std::uint8_t>(options.codes.empty() ? k % 111 : options.codes[k % options.codes.size()]);
  }
  for (int s : options.empty)
    if (s >= 0 && s < kCapacity) std::fill_n(flash.Page(PageOf(s)) + AddrOf(s), 4, 0xFF);
  if (options.broken >= 0 && options.broken < kCapacity)
    flash.BreakReadAt(PageOf(options.broken), AddrOf(options.broken));
}

std::optional<std::string> JournalRing::Answer(const std::string& command, FlashStore& flash) {
  // Position in the high part, count in the low 16 bits: position 100 with 4350 records gives
  // 6557950.
  if (command == "INTEGRAL 6") return std::to_string(static_cast<long>(ring_) * 65536 + count_) + "\r\n";
  if (command == "FORMAT 0") {
    Clear(flash);
    return std::string("OK\r\n");
  }
  return std::nullopt;
}

void JournalRing::Clear(FlashStore& flash) {
  // Erases pages 0 through 49, where slot 4349 lies (6·4349/522 = 49).
  flash.Erase(0, PageOf(kCapacity - 1));
  count_ = 0;
  ring_ = 0;
}

}  // namespace tarv::emu
