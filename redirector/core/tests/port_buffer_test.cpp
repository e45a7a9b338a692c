/*
 * Checks TPortBuffer, which holds stored bytes until enough quiet Drain calls pass and then hands
 * them out as one packet. Store takes up to kBufferSize bytes and counts the rest in Lost and
 * Overflow. Drain is called once per tick and returns zero until the packet leaves. Busy pauses
 * draining, and Discard drops what is held.
 */
#include "redirector/core/port_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace tarv::telvo {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The i / 256 term shifts each 256-byte run by one, so a slice off by a multiple of 256 still
  // differs; for i = 300 the byte is 2101 mod 256 = 53.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return v;
}

// Ticks until a packet leaves; the tick it left on (1-based) and its bytes.
std::pair<int, std::vector<std::uint8_t>> Pump(TPortBuffer& b, int max_ticks = 10) {
  std::vector<std::uint8_t> out(kBufferSize);
  for (int tick = 1; tick <= max_ticks; ++tick)
    if (const std::size_t n = b.Drain(out.data())) return {tick, {out.begin(), out.begin() + n}};
  // Tick 0 with no bytes means nothing left within max_ticks.
  return {0, {}};
}

TEST(PortBuffer, PacketLeavesOnTheThirdQuietTick) {
  auto b = std::make_unique<TPortBuffer>();
  const auto data = Pattern(100);
  b->Store(data.data(), data.size());
  const auto [tick, packet] = Pump(*b);
  EXPECT_EQ(tick, 3);
  EXPECT_EQ(packet, data);
  EXPECT_EQ(b->TotalIn, 100u);
  EXPECT_EQ(b->Lost, 0);
  EXPECT_EQ(b->Held(), 0u);
}

TEST(PortBuffer, AWriteWithinTheQuietWindowKeepsThePacketOpen) {
  auto b = std::make_unique<TPortBuffer>();
  const auto data = Pattern(900);
  std::vector<std::uint8_t> out(kBufferSize);
  b->Store(data.data(), 500);
  // Two quiet ticks pass with no output; the second Store restarts the count, so three more ticks
  // pass before all 900 bytes leave together.
  EXPECT_EQ(b->Drain(out.data()), 0u);
  EXPECT_EQ(b->Drain(out.data()), 0u);
  b->Store(data.data() + 500, 400);
  const auto [tick, packet] = Pump(*b);
  EXPECT_EQ(tick, 3);
  EXPECT_EQ(packet, data);
}

TEST(PortBuffer, StoresUpToSixSlotsAndTakesTheRestOnceThePumpHasMadeRoom) {
  struct Case {
    std::size_t offered, stored;
  };
  // 2000 and 2047 fit whole with no Overflow; 3000 keeps kBufferSize bytes (2700) and counts the
  // other 300 as Lost.
  for (const Case c : {Case{2000, 2000}, Case{2047, 2047}, Case{2700, 2700}, Case{3000, 2700}}) {
    SCOPED_TRACE(c.offered);
    auto b = std::make_unique<TPortBuffer>();
    const auto data = Pattern(c.offered);
    EXPECT_EQ(b->Store(data.data(), data.size()), c.stored);
    EXPECT_EQ(b->Overflow, c.offered > kBufferSize ? 1 : 0);
    EXPECT_EQ(b->Lost, c.offered - c.stored);
    EXPECT_EQ(b->Room(), kBufferSize - c.stored);
    const auto [tick, packet] = Pump(*b);
    EXPECT_EQ(packet, std::vector<std::uint8_t>(data.begin(), data.begin() + c.stored));
    // Overflow only reports: the next store goes in, from the first slot.
    EXPECT_EQ(b->Room(), kBufferSize);
    EXPECT_EQ(b->Store(data.data(), 10), 10u);
    EXPECT_EQ(Pump(*b).second, std::vector<std::uint8_t>(data.begin(), data.begin() + 10));
  }
}

TEST(PortBuffer, RoomFollowsPartlyFilledSlots) {
  auto b = std::make_unique<TPortBuffer>();
  const auto data = Pattern(kBufferSize);
  b->Store(data.data(), 460);
  EXPECT_EQ(b->Room(), kBufferSize - 460);
  b->Store(data.data(), b->Room());
  EXPECT_EQ(b->Room(), 0u);
  EXPECT_EQ(b->Store(data.data(), 1), 0u);
  EXPECT_EQ(b->Lost, 1);
}

TEST(PortBuffer, ABusyBufferIsLeftAloneAndTheQuietCountWaits) {
  auto b = std::make_unique<TPortBuffer>();
  const auto data = Pattern(20);
  b->Store(data.data(), data.size());
  // While Busy is set, Drain returns nothing and Quiet stays at kQuietTicks, so the count starts
  // only after Busy clears.
  b->Busy = 1;
  std::vector<std::uint8_t> out(kBufferSize);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b->Drain(out.data()), 0u);
  EXPECT_EQ(b->Quiet, kQuietTicks);
  b->Busy = 0;
  EXPECT_EQ(Pump(*b).first, 3);
}

TEST(PortBuffer, DiscardCountsWhatWasHeldAsLost) {
  auto b = std::make_unique<TPortBuffer>();
  const auto data = Pattern(700);
  b->Store(data.data(), data.size());
  b->Discard();
  EXPECT_EQ(b->Lost, 700);
  EXPECT_EQ(b->Held(), 0u);
  EXPECT_EQ(Pump(*b).first, 0);
}

}  // namespace
}  // namespace tarv::telvo
