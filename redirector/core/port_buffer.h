// TPortBuffer: the chunk buffer of one direction of a port, six slots of 450 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarv::telvo {

inline constexpr int kSlots = 6;
inline constexpr std::size_t kSlotSize = 450;
inline constexpr std::size_t kBufferSize = kSlots * kSlotSize;
inline constexpr std::uint8_t kQuietTicks = 3;

enum SlotStateValue : std::uint8_t { kSlotEmpty = 0, kSlotFilling = 1, kSlotReady = 2 };

struct TPortBuffer {
  std::uint8_t Busy = 0;
  std::uint8_t WriteSlot = 0;
  std::uint8_t ReadSlot = 0;
  std::uint8_t Overflow = 0;   // a store found every slot ready (reported only: storing resumes)
  std::uint16_t Lost = 0;      // bytes offered minus bytes stored, and bytes emptied unsent
  std::uint8_t Quiet = 0;
  std::uint16_t SlotLen[kSlots] = {};
  std::uint8_t SlotState[kSlots] = {};
  std::uint32_t TotalIn = 0;
  std::uint32_t Delivered = 0;  // FromApp only: payload bytes written to the application
  std::uint8_t Slots[kSlots][kSlotSize] = {};

  // Bytes that a store would take now.
  std::size_t Room() const;
  // Bytes held, ready or filling.
  std::size_t Held() const;
  // Stores what fits; returns the count stored. The rest stays counted in Lost.
  std::size_t Store(const std::uint8_t* bytes, std::size_t count);
  // One pump tick: counts the quiet window down; once it has run out, moves every stored byte
  // (at most kBufferSize) to out in order and returns the count; else 0.
  std::size_t Drain(std::uint8_t* out);
  // Moves every stored byte to out at once, quiet window or not; returns the count.
  std::size_t TakeAll(std::uint8_t* out);
  // Empties the slots, counting what they held in Lost.
  void Discard();
};

}  // namespace tarv::telvo
