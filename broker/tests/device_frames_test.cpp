#include "broker/device_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using tarv::broker::DeviceFrameSink;
using tarv::broker::DeviceStream;
using Bytes = std::vector<std::uint8_t>;

Bytes Frame(std::size_t payload, std::uint8_t slot = 5, std::uint8_t fill = 0x33, std::uint32_t id = 123456789) {
  tarv::protocol::TransitFrame f;
  f.slot = slot;
  f.device_id = id;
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

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

const Bytes kTrue = {'T', 'R', 'U', 'E'};
const Bytes kFalse = {'F', 'A', 'L', 'S', 'E'};

Bytes KeepAlive(std::uint32_t id, bool serial, std::uint32_t factory_serial = 0x01020304) {
  tarv::protocol::DeviceIdPacket p;
  p.device_id = id;
  p.has_serial = serial;
  p.factory_serial = serial ? factory_serial : 0;
  return tarv::protocol::BuildDeviceIdPacket(p);
}

struct Recorder : DeviceFrameSink {
  std::vector<Bytes> frames;
  std::vector<Bytes> ids;
  std::vector<std::string> progress;
  void Forward(const std::uint8_t* f, std::size_t n, tarv::broker::FrameOrigin) override { frames.emplace_back(f, f + n); }
  void Progress(const char* text) override { progress.emplace_back(text); }
  bool Identified(const std::uint8_t* p, std::size_t n) override {
    ids.emplace_back(p, p + n);
    return true;
  }
};

// Feeds the reads in order and returns what reached the clients.
Recorder Feed(const std::vector<Bytes>& reads) {
  Recorder r;
  DeviceStream stream;
  for (const auto& read : reads) stream.Feed(read.data(), read.size(), r);
  return r;
}

// One read for each piece between the cuts.
std::vector<Bytes> Cut(const Bytes& stream, std::vector<std::size_t> cuts) {
  std::vector<Bytes> reads;
  std::size_t from = 0;
  cuts.push_back(stream.size());
  for (std::size_t cut : cuts) {
    reads.push_back(Slice(stream, from, cut));
    from = cut;
  }
  return reads;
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
      {"ping answers between frames", {Join({a, kTrue, b, kFalse, a})}, {a, b, a}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).frames, c.expected) << c.name;
}

TEST(DeviceFrames, SplitFramesAreCollected) {
  const Bytes big = Frame(1000), a = Frame(8), largest = Frame(2047);
  // The answer of the field report: 77 bytes for slot 1 whose bytes after the first 5 pass the start test.
  const Bytes answer = Frame(65, 1, 0x00, 131840);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"two pieces", Cut(big, {600}), {big}, {"First part", "Finish part"}},
      {"three pieces", Cut(big, {600, 800}), {big}, {"First part", "Next part", "Finish part"}},
      {"frame then the start of another", Cut(Join({a, big}), {a.size() + 500}), {a, big}, {"First part", "Finish part"}},
      {"end of one and a whole one in one read", Cut(Join({big, a}), {500}), {big, a}, {"First part", "Finish part"}},
      {"split inside the header", Cut(Join({a, big}), {a.size() + 5}), {a, big}, {"First part", "Finish part"}},
      {"header in two pieces", Cut(big, {3, 7}), {big}, {"First part", "Next part", "Finish part"}},
      {"rest that passes the start test", Cut(answer, {5}), {answer}, {"First part", "Finish part"}},
      {"largest frame over three reads", Cut(largest, {12, 1000}), {largest}, {"First part", "Next part", "Finish part"}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads);
    EXPECT_EQ(r.frames, c.expected) << c.name;
    EXPECT_EQ(r.progress, c.progress) << c.name;
  }
}

// A frame's rest is never tested: whatever its bytes, they complete the frame that waits.
TEST(DeviceFrames, RestIsTakenWhateverItHolds) {
  const Bytes big = Frame(100), a = Frame(10, 7);
  const Bytes inner = Join({Slice(big, 0, 50), a, Slice(big, 50 + a.size(), big.size())});
  const Recorder r = Feed({Slice(big, 0, 50), a, Slice(big, 50 + a.size(), big.size())});
  EXPECT_EQ(r.frames, std::vector<Bytes>{inner});
}

TEST(DeviceFrames, BytesThatAreNoFrameAreSkippedToTheNextStart) {
  Bytes bad_baud = Frame(4);
  bad_baud[9] = 7;
  Bytes too_long = Frame(4);
  too_long[6] = 0x00;  // declares 2048 payload bytes: more than a device frame holds
  too_long[7] = 0x08;
  const Bytes a = Frame(8);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"BaudIndex 7 is no frame start", {bad_baud}, {}},
      {"a payload of 2048 is no frame start", {too_long}, {}},
      {"bytes with no frame start", {Bytes(20, 0x11)}, {}},
      {"ping answers", {kTrue, kFalse}, {}},
      {"junk before a frame in one read", {Join({Bytes(30, 0x00), a})}, {a}},
      {"junk behind a frame, then a frame", {Join({a, Bytes(30, 0x00)}), a}, {a, a}},
      {"junk cut anywhere", Cut(Join({Bytes{0x07, 0x41, 0x55}, a}), {1, 2}), {a}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).frames, c.expected) << c.name;
}

TEST(DeviceFrames, IdentificationBetweenFramesGoesToTheSink) {
  const Bytes a = Frame(8);
  const Bytes short_keep = KeepAlive(900001, false), long_keep = KeepAlive(900001, true);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> frames;
    std::vector<Bytes> ids;
  };
  const Case cases[] = {
      {"behind frames", {Join({a, a, short_keep})}, {a, a}, {short_keep}},
      {"before a frame", {Join({long_keep, a})}, {a}, {long_keep}},
      {"two short ones", {Join({short_keep, short_keep})}, {}, {short_keep, short_keep}},
      {"behind the rest of a frame", {Slice(a, 0, 9), Join({Slice(a, 9, a.size()), long_keep})}, {a}, {long_keep}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads);
    EXPECT_EQ(r.frames, c.frames) << c.name;
    EXPECT_EQ(r.ids, c.ids) << c.name;
  }
}

TEST(DeviceFrames, ClearGivesUpTheUnfinishedFrame) {
  const Bytes big = Frame(100), a = Frame(35);
  Recorder r;
  DeviceStream stream;
  stream.Feed(big.data(), 30, r);
  EXPECT_EQ(stream.Pending(), 30u);
  stream.Clear();
  stream.Feed(a.data(), a.size(), r);
  EXPECT_EQ(r.frames, std::vector<Bytes>{a});
  EXPECT_EQ(stream.Pending(), 0u);
}

// What a device sends: frames (payloads 0 to 2047), ping answers and keep-alives, as one stream. A ping
// answer never follows a keep-alive at once: "TRUE" could as well be the FactorySerial of a 12-byte one.
struct Stream {
  Bytes bytes;
  std::vector<Bytes> frames, ids;
  std::vector<std::size_t> id_borders;  // a keep-alive's start and end: it comes in one read
};

Stream RandomStream(std::mt19937& rng) {
  Stream s;
  std::uniform_int_distribution<int> any(0, 255);
  const int items = std::uniform_int_distribution<int>(1, 40)(rng);
  for (int i = 0; i < items; ++i) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    Bytes item;
    const bool after_keep_alive = !s.id_borders.empty() && s.id_borders.back() == s.bytes.size();
    if (kind == 0 && !after_keep_alive) {
      item = any(rng) % 2 ? kTrue : kFalse;
    } else if (kind == 1) {
      item = KeepAlive(900000 + any(rng), any(rng) % 2, static_cast<std::uint32_t>(rng()));
      s.id_borders.push_back(s.bytes.size());
      s.id_borders.push_back(s.bytes.size() + item.size());
      s.ids.push_back(item);
    } else {
      tarv::protocol::TransitFrame f;
      f.slot = static_cast<std::uint8_t>(any(rng));
      f.frame_class = any(rng) % 2 ? tarv::protocol::FrameClass::A : tarv::protocol::FrameClass::B;
      f.device_id = 900000 + static_cast<std::uint32_t>(any(rng));
      f.port = static_cast<std::uint8_t>(any(rng) % 4);
      f.baud_index = static_cast<std::uint8_t>(any(rng) % 7);
      const std::size_t n = kind == 2 ? std::uniform_int_distribution<std::size_t>(0, 2047)(rng)
                                      : std::uniform_int_distribution<std::size_t>(0, 80)(rng);
      for (std::size_t k = 0; k < n; ++k) f.payload.push_back(static_cast<std::uint8_t>(any(rng)));
      item = tarv::protocol::BuildTransitFrame(f);
      s.frames.push_back(item);
    }
    s.bytes.insert(s.bytes.end(), item.begin(), item.end());
  }
  return s;
}

// Cuts at random offsets, single bytes among them; a keep-alive comes alone in its read, as devices send it.
std::vector<std::size_t> RandomCuts(const Stream& s, std::mt19937& rng) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  auto border = s.id_borders.begin();
  while (true) {
    const int how = std::uniform_int_distribution<int>(0, 3)(rng);
    at += how == 0 ? 1 : std::uniform_int_distribution<std::size_t>(1, how == 1 ? 13 : 700)(rng);
    for (; border != s.id_borders.end() && *border <= at; ++border)
      if (*border > 0 && *border < s.bytes.size() && (cuts.empty() || cuts.back() < *border)) cuts.push_back(*border);
    if (at >= s.bytes.size()) break;
    const bool inside = border != s.id_borders.end() && (border - s.id_borders.begin()) % 2 == 1;
    if (!inside && (cuts.empty() || cuts.back() < at)) cuts.push_back(at);
  }
  return cuts;
}

TEST(DeviceFrames, AnyCutGivesWhatOneReadGives) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    const Stream s = RandomStream(rng);
    const Recorder whole = Feed({s.bytes});
    ASSERT_EQ(whole.frames, s.frames) << "seed " << seed;
    ASSERT_EQ(whole.ids, s.ids) << "seed " << seed;
    const Recorder cut = Feed(Cut(s.bytes, RandomCuts(s, rng)));
    ASSERT_EQ(cut.frames, s.frames) << "seed " << seed;
    ASSERT_EQ(cut.ids, s.ids) << "seed " << seed;
  }
}

}  // namespace
