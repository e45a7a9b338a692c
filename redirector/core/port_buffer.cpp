/*
 * Holds one direction's bytes in six 450-byte slots used as a ring: Store fills from WriteSlot
 * onward, and TakeAll closes filling slots, copies ready ones from ReadSlot on, then rewinds both
 * indexes to 0. Each Store resets Quiet to kQuietTicks, so Drain releases bytes on the third tick
 * after the last Store. Drain and TakeAll return 0 while Busy is set during a Store.
 */
#include "redirector/core/port_buffer.h"

#include <algorithm>
#include <cstring>

namespace tarv::telvo {
namespace {

std::uint8_t Next(std::uint8_t slot) { return static_cast<std::uint8_t>((slot + 1) % kSlots); }

}  // namespace

std::size_t TPortBuffer::Room() const {
  std::size_t room = 0;
  std::uint8_t slot = WriteSlot;
  // Sums free space from WriteSlot onward; e.g. slot 0 filling with 100 bytes and the rest empty
  // gives 350 + 5*450 = 2600.
  for (int i = 0; i < kSlots; ++i, slot = Next(slot)) {
    if (SlotState[slot] == kSlotReady) {
      if (i > 0) break;  // the writer skips one ready slot only
      continue;
    }
    room += kSlotSize - SlotLen[slot];
  }
  return room;
}

std::size_t TPortBuffer::Held() const {
  std::size_t held = 0;
  for (int i = 0; i < kSlots; ++i) held += SlotLen[i];
  return held;
}

std::size_t TPortBuffer::Store(const std::uint8_t* bytes, std::size_t count) {
  Busy = 1;
  // Lost first takes the whole count and gives back what was stored at the end, so it grows only
  // by the bytes left out.
  Lost = static_cast<std::uint16_t>(Lost + count);
  TotalIn += static_cast<std::uint32_t>(count);
  Quiet = kQuietTicks;
  std::size_t stored = 0;
  while (stored < count) {
    if (SlotState[WriteSlot] == kSlotReady) {
      // Every slot ready: the rest waits outside; storing goes on once the pump frees a slot.
      if (SlotState[Next(WriteSlot)] == kSlotReady) {
        Overflow = 1;
        break;
      }
      // A slot that the previous chunk left full and ready is passed here; e.g. 500 bytes into an
      // empty buffer fill slot 0, then 50 go into slot 1.
      WriteSlot = Next(WriteSlot);
    }
    const std::size_t n = std::min(count - stored, kSlotSize - SlotLen[WriteSlot]);
    std::memcpy(Slots[WriteSlot] + SlotLen[WriteSlot], bytes + stored, n);
    SlotLen[WriteSlot] = static_cast<std::uint16_t>(SlotLen[WriteSlot] + n);
    SlotState[WriteSlot] = SlotLen[WriteSlot] == kSlotSize ? kSlotReady : kSlotFilling;
    stored += n;
  }
  Lost = static_cast<std::uint16_t>(Lost - stored);
  Busy = 0;
  return stored;
}

std::size_t TPortBuffer::Drain(std::uint8_t* out) {
  if (Busy) return 0;
  if (Quiet > 0) --Quiet;
  if (Quiet > 0) return 0;
  return TakeAll(out);
}

std::size_t TPortBuffer::TakeAll(std::uint8_t* out) {
  if (Busy) return 0;
  for (int i = 0; i < kSlots; ++i)
    if (SlotState[i] == kSlotFilling) {
      SlotState[i] = kSlotReady;
      WriteSlot = Next(WriteSlot);
    }
  std::size_t n = 0;
  for (int i = 0; i < kSlots && SlotState[ReadSlot] == kSlotReady; ++i) {
    std::memcpy(out + n, Slots[ReadSlot], SlotLen[ReadSlot]);
    n += SlotLen[ReadSlot];
    SlotLen[ReadSlot] = 0;
    SlotState[ReadSlot] = kSlotEmpty;
    ReadSlot = Next(ReadSlot);
  }
  // Empty now: the next packet starts in the first slot again.
  WriteSlot = ReadSlot = 0;
  return n;
}

void TPortBuffer::Discard() {
  Lost = static_cast<std::uint16_t>(Lost + Held());
  for (int i = 0; i < kSlots; ++i) {
    SlotLen[i] = 0;
    SlotState[i] = kSlotEmpty;
  }
  WriteSlot = ReadSlot = 0;
  Quiet = 0;
}

}  // namespace tarv::telvo
