#include "device_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transit_frame.h"

namespace {

using tarv::broker::DeviceFrameSink;
using tarv::broker::HandleDeviceBlock;
using tarv::broker::PartialFrame;
using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::size_t payload, std::uint8_t slot = 5, std::uint8_t fill = 0x33) {
  tarv::protocol::TransitFrame f;
  f.slot = slot;
  f.device_id = 123456789;
  f.port = 3;
  f.baud_index = 2;
  f.payload.assign(payload, fill);
  return tarv::protocol::BuildTransitFrame(f);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Recorder : DeviceFrameSink {
  std::vector<Bytes> frames;
  std::vector<std::string> progress;
  void Forward(const std::uint8_t* f, std::size_t n, tarv::broker::FrameOrigin) override { frames.emplace_back(f, f + n); }
  void Progress(const char* text) override { progress.emplace_back(text); }
};

// Feeds the reads in order and returns what reached the clients.
Recorder Feed(const std::vector<Bytes>& reads) {
  Recorder r;
  PartialFrame partial;
  for (const auto& read : reads) HandleDeviceBlock(partial, read.data(), read.size(), r);
  return r;
}

TEST(DeviceFrames, WholeFramesInOneRead) {
  const Bytes a = Frame(8), b = Frame(18), empty = Frame(0);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"one frame", {a}, {a}},
      {"empty frame alone", {empty}, {empty}},
      {"two frames", {Join({a, b})}, {a, b}},
      {"trailing empty frame", {Join({a, empty})}, {a, empty}},
      {"largest frame in one read", {Frame(2036)}, {Frame(2036)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).frames, c.expected) << c.name;
}

TEST(DeviceFrames, SplitFramesAreCollected) {
  const Bytes big = Frame(1000), a = Frame(8), large = Frame(2047);
  // Its last byte joined to this frame for client slot 0x41 passes the start test: bytes 1, 7, 9 are
  // the next frame's slot, payload length and port.
  const Bytes slot_41 = Frame(1, 0x41);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"two pieces",
       {Bytes(big.begin(), big.begin() + 600), Bytes(big.begin() + 600, big.end())},
       {big},
       {"First part", "Finish part"}},
      {"three pieces",
       {Bytes(big.begin(), big.begin() + 600), Bytes(big.begin() + 600, big.begin() + 800),
        Bytes(big.begin() + 800, big.end())},
       {big},
       {"First part", "Next part", "Finish part"}},
      {"frame then the start of another",
       {Join({a, Bytes(big.begin(), big.begin() + 500)}), Bytes(big.begin() + 500, big.end())},
       {a, big},
       {"First part", "Finish part"}},
      {"end of one and a whole one in one read",
       {Bytes(big.begin(), big.begin() + 500), Join({Bytes(big.begin() + 500, big.end()), a})},
       {big, a},
       {"First part", "Finish part"}},
      {"split inside the header",
       {Join({a, Bytes(big.begin(), big.begin() + 5)}), Bytes(big.begin() + 5, big.end())},
       {a, big},
       {"First part", "Finish part"}},
      {"header alone in the first read",
       {Bytes(big.begin(), big.begin() + 7), Bytes(big.begin() + 7, big.end())},
       {big},
       {"First part", "Finish part"}},
      {"end of one that passes the start test, and a whole one",
       {Bytes(big.begin(), big.end() - 1), Join({Bytes(big.end() - 1, big.end()), slot_41})},
       {big, slot_41},
       {"First part", "Finish part"}},
      {"largest legal frame over two reads",
       {Bytes(large.begin(), large.begin() + 2048), Bytes(large.begin() + 2048, large.end())},
       {large},
       {"First part", "Finish part"}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads);
    EXPECT_EQ(r.frames, c.expected) << c.name;
    EXPECT_EQ(r.progress, c.progress) << c.name;
  }
}

TEST(DeviceFrames, BlocksThatCannotBePlacedAreDropped) {
  Bytes bad_baud = Frame(4);
  bad_baud[9] = 7;
  const Bytes big = Frame(100);
  Bytes bad_head = big;
  bad_head[1] = 0x43;
  const std::uint8_t yes[] = {'T', 'R', 'U', 'E'};
  const std::uint8_t no[] = {'F', 'A', 'L', 'S', 'E'};
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"BaudIndex 7 is no frame start", {bad_baud}, {}},
      {"continuation with nothing collected", {Bytes(20, 0x11)}, {}},
      {"ping answers", {Bytes(yes, yes + 4), Bytes(no, no + 5)}, {}},
      {"ping answer while collecting leaves the frame",
       {Bytes(big.begin(), big.begin() + 50), Bytes(yes, yes + 4), Bytes(big.begin() + 50, big.end())},
       {big}},
      {"garbage behind a frame", {Join({Frame(8), Bytes(30, 0x00)})}, {Frame(8)}},
      {"header pieces that are no frame start", {Bytes(bad_head.begin(), bad_head.begin() + 5),
                                                  Bytes(bad_head.begin() + 5, bad_head.end())}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).frames, c.expected) << c.name;
}

TEST(DeviceFrames, NewStartReplacesAPartialFrame) {
  const Bytes big = Frame(300), a = Frame(10, 7);
  const Recorder r = Feed({Bytes(big.begin(), big.begin() + 100), a, Bytes(big.begin() + 100, big.end())});
  EXPECT_EQ(r.frames, std::vector<Bytes>{a});
}

TEST(DeviceFrames, IdentificationBehindFramesIsLeftToTheCaller) {
  const Bytes a = Frame(8);
  const Bytes keep = {'Q', 'o', 'r', 0, 1, 0, 0, 0};
  Recorder r;
  PartialFrame partial;
  const Bytes read = Join({a, a, keep});
  EXPECT_EQ(HandleDeviceBlock(partial, read.data(), read.size(), r), 2 * a.size());
  EXPECT_EQ(r.frames, (std::vector<Bytes>{a, a}));

  const Bytes big = Frame(100);
  partial.Begin(big.data(), 50);
  const Bytes rest = Join({Bytes(big.begin() + 50, big.end()), keep});
  EXPECT_EQ(HandleDeviceBlock(partial, rest.data(), rest.size(), r), big.size() - 50);
  EXPECT_EQ(r.frames.back(), big);
}

}  // namespace
