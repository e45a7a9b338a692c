#include "broker/device_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using tarv::broker::DeviceFrameSink;
using tarv::broker::DeviceStream;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kId = 123456789;

Bytes Frame(std::size_t payload, std::uint8_t slot = 5, std::uint8_t fill = 0x33, std::uint32_t id = kId) {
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
  std::vector<std::size_t> dropped;
  void Forward(const std::uint8_t* f, std::size_t n, tarv::broker::FrameOrigin) override { frames.emplace_back(f, f + n); }
  void Progress(const char* text) override { progress.emplace_back(text); }
  bool Identified(const std::uint8_t* p, std::size_t n) override {
    ids.emplace_back(p, p + n);
    return true;
  }
  void Dropped(std::size_t n) override { dropped.push_back(n); }
};

// Feeds the reads in order to the stream of device id, whose identifications are id_size long, and returns
// what reached the clients.
Recorder Feed(const std::vector<Bytes>& reads, std::uint32_t id = kId, std::size_t id_size = 12) {
  Recorder r;
  DeviceStream stream;
  stream.Identify(id, id_size);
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

// A frame's rest completes the frame that waits, whatever its bytes, unless a packet of this device that
// checks begins inside it.
TEST(DeviceFrames, RestIsTakenWhateverItHolds) {
  const Bytes big = Frame(100), a = Frame(10, 7, 0x33, kId + 1);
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
  const Bytes short_keep = KeepAlive(kId, false), long_keep = KeepAlive(kId, true);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::size_t id_size;
    std::vector<Bytes> frames;
    std::vector<Bytes> ids;
  };
  const Case cases[] = {
      {"behind frames", {Join({a, a, short_keep})}, 8, {a, a}, {short_keep}},
      {"before a frame", {Join({long_keep, a})}, 12, {a}, {long_keep}},
      {"two short ones", {Join({short_keep, short_keep})}, 8, {}, {short_keep, short_keep}},
      {"behind the rest of a frame", {Slice(a, 0, 9), Join({Slice(a, 9, a.size()), long_keep})}, 12, {a}, {long_keep}},
      {"a long one from a device that sent short ones", {Join({long_keep, a})}, 8, {a}, {long_keep}},
      {"a short one from a device that sent long ones", {Join({short_keep, a})}, 12, {a}, {short_keep}},
      {"another device's", {Join({a, KeepAlive(kId + 1, true), a})}, 12, {a, a}, {KeepAlive(kId + 1, true)}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads, kId, c.id_size);
    EXPECT_EQ(r.frames, c.frames) << c.name;
    EXPECT_EQ(r.ids, c.ids) << c.name;
  }
}

TEST(DeviceFrames, ClearGivesUpTheUnfinishedFrame) {
  const Bytes big = Frame(100), a = Frame(35);
  Recorder r;
  DeviceStream stream;
  stream.Identify(kId, 12);
  stream.Feed(big.data(), 30, r);
  EXPECT_EQ(stream.Pending(), 30u);
  EXPECT_EQ(stream.Clear(), 30u);
  stream.Feed(a.data(), a.size(), r);
  EXPECT_EQ(r.frames, std::vector<Bytes>{a});
  EXPECT_EQ(stream.Pending(), 0u);
}

Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

// Twelve bytes that pass the frame start test: declared payload n, never followed by it.
Bytes FalseStart(std::uint16_t n, std::uint32_t id = kId) { return tarv::emu::FalseFrameStart(n, id, 1); }

TEST(DeviceFrames, IdentificationJoinedToAnAnswerOnEitherSide) {
  for (const std::uint32_t id : tarv::emu::AwkwardDeviceIds()) {
    for (const std::size_t id_size : {8u, 12u}) {
      const Bytes keep = KeepAlive(id, id_size == 12), answer = Frame(65, 1, 0x00, id), other = Frame(3, 2, 0x46, id);
      struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
        std::size_t ids;
      };
      const Case cases[] = {
          {"keep-alive before", Join({keep, answer}), {answer}, 1},
          {"keep-alive behind", Join({answer, keep}), {answer}, 1},
          {"between two answers", Join({answer, keep, other}), {answer, other}, 1},
          {"two keep-alives then an answer", Join({keep, keep, answer}), {answer}, 2},
          {"ping answers around it", Join({kFalse, keep, kTrue, answer, kFalse, other}), {answer, other}, 1},
      };
      for (const auto& c : cases) {
        for (std::size_t cut = 0; cut < c.stream.size(); ++cut) {
          const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{c.stream} : Cut(c.stream, {cut}), id, id_size);
          EXPECT_EQ(r.frames, c.frames) << c.name << ", ID " << id << "/" << id_size << ", cut at " << cut;
          EXPECT_EQ(r.ids, std::vector<Bytes>(c.ids, keep)) << c.name << ", ID " << id << "/" << id_size << ", cut at " << cut;
          EXPECT_TRUE(r.dropped.empty()) << c.name << ", ID " << id << "/" << id_size << ", cut at " << cut;
        }
      }
    }
  }
}

// Read by read: what each read of the device must let through at once.
TEST(DeviceFrames, AHeldStartGivesWayToWhatChecks) {
  const Bytes a = Frame(20, 1), b = Frame(30, 2), keep = KeepAlive(kId, true), piece = Slice(Frame(300, 3), 0, 40);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<std::size_t> frames_after;  // frames out after each read
    std::vector<std::size_t> ids_after;
    std::vector<std::size_t> dropped;
  };
  const Case cases[] = {
      {"long false start, then answers", {FalseStart(2047), a, b, a}, {0, 1, 2, 3}, {0, 0, 0, 0}, {12}},
      {"long false start, then a keep-alive", {FalseStart(2047), keep, a}, {0, 0, 1}, {0, 1, 1}, {12}},
      {"false start of another device", {FalseStart(2047, kId + 1), a}, {0, 1}, {0, 0}, {12}},
      {"unfinished answer, then a whole one", {piece, a, b}, {0, 1, 2}, {0, 0, 0}, {40}},
      {"false start and answer in one read", {Join({FalseStart(1500), a, keep, b})}, {2}, {1}, {12}},
      {"answer across a short false start's end", {Join({FalseStart(10), a})}, {1}, {0}, {12}},
      {"false start behind an answer", {Join({a, FalseStart(900)}), b}, {1, 2}, {0, 0}, {12}},
  };
  for (const auto& c : cases) {
    Recorder r;
    DeviceStream stream;
    stream.Identify(kId, 12);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      stream.Feed(c.reads[i].data(), c.reads[i].size(), r);
      EXPECT_EQ(r.frames.size(), c.frames_after[i]) << c.name << ", read " << i;
      EXPECT_EQ(r.ids.size(), c.ids_after[i]) << c.name << ", read " << i;
    }
    for (const auto& f : r.frames) EXPECT_TRUE(f == a || f == b) << c.name;
    EXPECT_EQ(r.dropped, c.dropped) << c.name;
  }
}

TEST(DeviceFrames, StrayBytesAfterAnAnswerCostNothing) {
  const Bytes crlf = {'\r', '\n'};
  for (const std::uint8_t slot : {1, 65, 66}) {
    const Bytes a = Frame(12, slot), b = Frame(40, slot, 0x41);
    const Bytes stream = Join({a, crlf, b, crlf, a, Bytes{0x41}, b, Bytes{0x42, 0x00, 0x07}, a});
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{stream} : Cut(stream, {cut}));
      EXPECT_EQ(r.frames, (std::vector<Bytes>{a, b, a, b, a})) << "slot " << int(slot) << ", cut at " << cut;
    }
  }
}

// The CRC only finds where packets are: at a border a frame goes as it came.
TEST(DeviceFrames, AFrameAtABorderGoesWhateverItsCrc) {
  const Bytes a = Frame(20), bad = WithBadCrc(Frame(30)), foreign = Frame(10, 4, 0x33, kId + 7);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"alone", {bad}, {bad}},
      {"between good ones", {Join({a, bad, a})}, {a, bad, a}},
      {"collected", Cut(Join({a, bad}), {25}), {a, bad}},
      {"another device's frame", {Join({a, foreign, a})}, {a, foreign, a}},
      {"after stray bytes it is no frame", {Join({a, Bytes{'\r', '\n'}, bad, a})}, {a, a}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).frames, c.expected) << c.name;
}

std::vector<Bytes> ValidFrames(const std::vector<Bytes>& frames, std::uint32_t id) {
  std::vector<Bytes> valid;
  for (const auto& f : frames)
    if (tarv::protocol::HasValidCrc(f.data(), f.size()) && tarv::protocol::FrameDeviceId(f.data()) == id)
      valid.push_back(f);
  return valid;
}

std::string Sizes(const std::vector<Bytes>& packets) {
  std::string text;
  for (const auto& p : packets) text += " " + std::to_string(p.size());
  return text;
}

// Every valid frame goes out once, in order, with its slot, and every identification is taken, however the
// stream is cut.
TEST(DeviceFrames, AnyCutGivesEveryValidFrameAndIdentification) {
  for (unsigned seed = 1; seed <= 5000; ++seed) {
    std::mt19937 rng(seed);
    const tarv::emu::Chooser below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const tarv::emu::SampleStream s = tarv::emu::MakeSampleStream(below);
    if (s.false_start_checks) continue;
    for (const bool whole : {true, false}) {
      const Recorder r = Feed(whole ? std::vector<Bytes>{s.bytes} : Cut(s.bytes, tarv::emu::SampleCuts(below, s.bytes.size())),
                              s.device_id, s.id_size);
      const std::string where = "seed " + std::to_string(seed) + " (" + s.layout + ", ID " + std::to_string(s.device_id) +
                                "/" + std::to_string(s.id_size) + (whole ? "), one read:" : "), cut:");
      ASSERT_TRUE(ValidFrames(r.frames, s.device_id) == s.frames) << where << Sizes(ValidFrames(r.frames, s.device_id)) << " for " << Sizes(s.frames);
      ASSERT_TRUE(r.ids == s.ids) << where << Sizes(r.ids) << " for " << Sizes(s.ids);
    }
  }
}

}  // namespace
