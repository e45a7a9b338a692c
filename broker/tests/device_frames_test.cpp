#include "broker/device_frames.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "broker/testing/reading_reference.h"
#include "emulator/device/sample_stream.h"
#include "protocol/crc16.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using tarv::broker::DeviceFrameSink;
using tarv::broker::DeviceStream;
using tarv::broker::testing::Describe;
using tarv::broker::testing::Reading;
using tarv::broker::testing::Taken;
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

Bytes FrameWith(const Bytes& payload, std::uint8_t slot = 5, std::uint32_t id = kId) {
  Bytes f = Frame(0, slot, 0, id);
  f.resize(10);
  f[6] = static_cast<std::uint8_t>(payload.size());
  f[7] = static_cast<std::uint8_t>(payload.size() >> 8);
  f.insert(f.end(), payload.begin(), payload.end());
  f.resize(f.size() + 2);
  tarv::protocol::AppendCrc16(f.data(), f.size() - 2);
  return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

const Bytes kTrue = {'T', 'R', 'U', 'E'};
const Bytes kFalse = {'F', 'A', 'L', 'S', 'E'};
const Bytes kCrLf = {'\r', '\n'};

Bytes KeepAlive(std::uint32_t id, bool serial, std::uint32_t factory_serial = 0x01020304) {
  tarv::protocol::DeviceIdPacket p;
  p.device_id = id;
  p.has_serial = serial;
  p.factory_serial = serial ? factory_serial : 0;
  return tarv::protocol::BuildDeviceIdPacket(p);
}

// Twelve bytes that pass the frame start test: declared payload n, never followed by it.
Bytes FalseStart(std::uint16_t n, std::uint32_t id = kId) { return tarv::emu::FalseFrameStart(n, id, 1); }

struct Recorder : DeviceFrameSink {
  std::vector<Taken> packets;
  std::vector<std::string> progress;
  std::size_t dropped = 0;
  void Forward(const std::uint8_t* f, std::size_t n, tarv::broker::FrameOrigin) override {
    packets.push_back({true, Bytes(f, f + n)});
  }
  void Progress(const char* text) override { progress.emplace_back(text); }
  bool Identified(const std::uint8_t* p, std::size_t n) override {
    packets.push_back({false, Bytes(p, p + n)});
    return true;
  }
  void Dropped(std::size_t n) override { dropped += n; }
  std::vector<Bytes> Frames() const { return Of(true); }
  std::vector<Bytes> Ids() const { return Of(false); }
  std::vector<Bytes> Of(bool frames) const {
    std::vector<Bytes> out;
    for (const auto& p : packets)
      if (p.frame == frames) out.push_back(p.bytes);
    return out;
  }
};

// Feeds the reads in order to the stream of device id; give_up: then what waits is given up.
Recorder Feed(const std::vector<Bytes>& reads, std::uint32_t id = kId, bool give_up = false) {
  Recorder r;
  DeviceStream stream;
  stream.Identify(id);
  for (const auto& read : reads) stream.Feed(read.data(), read.size(), r);
  if (give_up) stream.GiveUp(r);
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
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).Frames(), c.expected) << c.name;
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
    const Recorder r = Feed(c.reads, answer == c.reads[0] ? 131840 : kId);
    EXPECT_EQ(r.Frames(), c.expected) << c.name;
    EXPECT_EQ(r.progress, c.progress) << c.name;
  }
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
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads, kId, true).Frames(), c.expected) << c.name;
}

// Each rule of the reading on the stream that shows it, with what a client and the session get.
TEST(DeviceFrames, TheRulesOfTheReading) {
  const Bytes a = Frame(20, 1), b = Frame(30, 2), bad = WithBadCrc(Frame(30, 3));
  const Bytes short_keep = KeepAlive(kId, false), long_keep = KeepAlive(kId, true);
  const Bytes ok = {'O', 'K', '\r', '\n'};
  // Answers whose payload holds the device's own packets.
  const Bytes holds_frame = FrameWith(Join({Bytes(7, 'x'), a, Bytes(5, 'y')}));
  const Bytes holds_id = FrameWith(Join({Bytes(3, ' '), long_keep, Bytes(9, ' ')}));
  Bytes header_inside = Join({Bytes(4, 0), Bytes{'A'}, Slice(a, 2, 6), Bytes(20, 0)});
  const Bytes holds_header = WithBadCrc(FrameWith(header_inside));
  // A device whose DeviceId bytes are "Qor" and a zero: a stub of a broken-off answer then an answer, whose
  // header then holds an identification of another device.
  constexpr std::uint32_t kQor = 0x00726F51;
  const Bytes qor_answer = Frame(10, 1, 0x33, kQor);
  const Bytes spliced = Join({Slice(b, 0, 17), short_keep, Slice(b, 17, b.size())});
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Taken> expected;
    std::uint32_t id = kId;
  };
  const auto F = [](const Bytes& f) { return Taken{true, f}; };
  const auto I = [](const Bytes& i) { return Taken{false, i}; };
  const Case cases[] = {
      // a. A read that is one packet is that packet.
      {"8-byte keep-alives after a 12-byte identification", {long_keep, short_keep, short_keep}, {I(long_keep), I(short_keep), I(short_keep)}},
      {"8-byte keep-alive after stray bytes", {Join({short_keep, ok}), short_keep, a}, {I(Join({short_keep, ok})), I(short_keep), F(a)}},
      {"a bad CRC alone", {bad}, {F(bad)}},
      {"another device's frame alone", {Frame(4, 7, 0, kId + 1)}, {F(Frame(4, 7, 0, kId + 1))}},
      // b. A frame that checks is one frame.
      {"a payload holding a whole frame", {holds_frame}, {F(holds_frame)}},
      {"a payload holding an identification", {Join({holds_id, a})}, {F(holds_id), F(a)}},
      {"collected, holding a whole frame", Cut(holds_frame, {9}), {F(holds_frame)}},
      // c, d. Every valid packet once; a bad CRC goes to its client.
      {"bad CRC and CR LF, five times", {Join({bad, kCrLf}), Join({bad, kCrLf}), Join({bad, kCrLf, bad, kCrLf, bad, kCrLf})},
       {F(bad), F(bad), F(bad), F(bad), F(bad)}},
      {"bad CRC whose payload holds a class byte and the ID", {Join({holds_header, kCrLf})}, {F(holds_header)}},
      {"bad CRC of another device glued", {Join({a, WithBadCrc(Frame(4, 7, 0, kId + 1)), b})}, {F(a), F(b)}},
      {"false start, then answers and a keep-alive", {Join({FalseStart(30), a, long_keep})}, {F(a), I(long_keep)}},
      // e. Only the session's identifications count.
      {"another device's identification glued", {Join({a, KeepAlive(kId + 1, true), a})}, {F(a), F(a)}},
      {"a stub, then an answer of device \"Qor\"", {Slice(qor_answer, 0, 2), qor_answer, qor_answer}, {F(qor_answer), F(qor_answer)}, kQor},
      // f. The identification's length.
      {"8-byte keep-alive and CR LF", {Join({short_keep, kCrLf})}, {I(short_keep)}},
      {"12-byte keep-alive and CR LF", {Join({long_keep, kCrLf})}, {I(long_keep)}},
      {"8-byte keep-alive and a frame", {Join({short_keep, a})}, {I(short_keep), F(a)}},
      {"8-byte keep-alive, CR LF and a frame", {Join({short_keep, kCrLf, a})}, {I(short_keep), F(a)}},
      {"8-byte keep-alive and a ping answer", {Join({short_keep, kFalse, a})}, {I(short_keep), F(a)}},
      {"12-byte keep-alive and a frame", {Join({long_keep, a})}, {I(long_keep), F(a)}},
      {"two 8-byte keep-alives", {Join({short_keep, short_keep})}, {I(short_keep), I(short_keep)}},
      // g. A keep-alive between two pieces of an answer.
      {"keep-alive inside an answer", {Join({Slice(b, 0, 17), short_keep}), Slice(b, 17, b.size())}, {F(b), I(short_keep)}},
      {"12-byte keep-alive inside an answer, one read", {Join({Slice(b, 0, 17), long_keep, Slice(b, 17, b.size())})}, {F(b), I(long_keep)}},
      {"keep-alive inside an answer, read whole", {spliced}, {F(b), I(short_keep)}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads, c.id, true);
    EXPECT_EQ(r.packets, c.expected) << c.name << ":" << Describe(r.packets);
  }
}

// A frame start holds what follows until its declared end or the give-up; then what checked inside it goes.
TEST(DeviceFrames, AHeldStartHoldsUntilItIsDecided) {
  const Bytes a = Frame(20, 1), b = Frame(30, 2), keep = KeepAlive(kId, true), piece = Slice(Frame(300, 3), 0, 40);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<std::size_t> out_after;  // packets out after each read, then after the give-up
    std::size_t dropped;
  };
  const Case cases[] = {
      {"long false start, then answers", {FalseStart(2047), a, b, a}, {0, 0, 0, 0, 3}, 12},
      {"long false start, then a keep-alive", {FalseStart(2047), keep, a}, {0, 0, 0, 2}, 12},
      {"false start of another device", {FalseStart(2047, kId + 1), a}, {0, 0, 1}, 12},
      {"unfinished answer, then a whole one", {piece, a, b}, {0, 0, 0, 2}, 40},
      {"false start whose end comes inside an answer", {Join({FalseStart(10), a})}, {1, 1}, 12},
      {"false start behind an answer", {Join({a, FalseStart(900)}), b}, {1, 1, 2}, 12},
  };
  for (const auto& c : cases) {
    Recorder r;
    DeviceStream stream;
    stream.Identify(kId);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      stream.Feed(c.reads[i].data(), c.reads[i].size(), r);
      EXPECT_EQ(r.packets.size(), c.out_after[i]) << c.name << ", read " << i;
    }
    stream.GiveUp(r);
    EXPECT_EQ(stream.Pending(), 0u) << c.name;
    EXPECT_EQ(r.packets.size(), c.out_after.back()) << c.name;
    for (const auto& p : r.packets) EXPECT_TRUE(p.bytes == a || p.bytes == b || p.bytes == keep) << c.name;
    EXPECT_EQ(r.dropped, c.dropped) << c.name;
  }
}

// The give-up is due once per wait: a wait that goes on over reads is the same wait.
TEST(DeviceFrames, FeedTellsWhenAWaitBegins) {
  const Bytes big = Frame(100), a = Frame(8);
  DeviceStream stream;
  stream.Identify(kId);
  Recorder r;
  EXPECT_TRUE(stream.Feed(big.data(), 30, r));
  EXPECT_FALSE(stream.Feed(big.data() + 30, 30, r));
  const Bytes rest_and_more = Join({Slice(big, 60, big.size()), Slice(a, 0, 5)});
  EXPECT_TRUE(stream.Feed(rest_and_more.data(), rest_and_more.size(), r));
  EXPECT_FALSE(stream.Feed(a.data() + 5, a.size() - 5, r));
  EXPECT_EQ(stream.Pending(), 0u);
  EXPECT_EQ(r.Frames(), (std::vector<Bytes>{big, a}));
}

TEST(DeviceFrames, FirstReadIdentification) {
  const Bytes short_keep = KeepAlive(kId, false), long_keep = KeepAlive(kId, true);
  struct Case {
    const char* name;
    Bytes read;
    std::size_t expected;
  };
  const Case cases[] = {
      {"8 alone", short_keep, 8},
      {"12 alone", long_keep, 12},
      {"8 and CR LF", Join({short_keep, kCrLf}), 8},
      {"12 and CR LF", Join({long_keep, kCrLf}), 12},
      {"8 and a frame", Join({short_keep, Frame(3)}), 8},
      {"12 and a frame", Join({long_keep, Frame(3)}), 12},
      {"no identification", Frame(3), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tarv::broker::IdentificationAt(c.read.data(), c.read.size()), c.expected) << c.name;
}

TEST(DeviceFrames, IdentificationJoinedToAnAnswerOnEitherSide) {
  for (const std::uint32_t id : tarv::emu::AwkwardDeviceIds()) {
    for (const bool long_one : {false, true}) {
      const Bytes keep = KeepAlive(id, long_one), answer = Frame(65, 1, 0x00, id), other = Frame(3, 2, 0x46, id);
      struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
        std::vector<std::size_t> keeps;  // where the keep-alives begin
      };
      const std::size_t k = keep.size();
      const Case cases[] = {
          {"keep-alive before", Join({keep, answer}), {answer}, {0}},
          {"keep-alive behind", Join({answer, keep}), {answer}, {answer.size()}},
          {"between two answers", Join({answer, keep, other}), {answer, other}, {answer.size()}},
          {"two keep-alives then an answer", Join({keep, keep, answer}), {answer}, {0, k}},
          {"ping answers around it", Join({kFalse, keep, kTrue, answer, kFalse, other}), {answer, other}, {5}},
      };
      for (const auto& c : cases) {
        for (std::size_t cut = 0; cut < c.stream.size(); ++cut) {
          // A cut inside a 12-byte one's last four bytes, or one that leaves an 8-byte one and four bytes
          // alone in a read, may change its length.
          bool changes = false;
          for (const std::size_t at : c.keeps)
            changes = changes || (long_one && cut >= at + 8 && cut < at + 12) || (!long_one && cut == at + 12 && (at == 0 || cut > 0));
          if (changes) continue;
          const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{c.stream} : Cut(c.stream, {cut}), id, true);
          const std::string where = std::string(c.name) + ", ID " + std::to_string(id) + "/" + std::to_string(k) + ", cut at " + std::to_string(cut);
          EXPECT_EQ(r.Frames(), c.frames) << where;
          EXPECT_EQ(r.Ids(), std::vector<Bytes>(c.keeps.size(), keep)) << where;
          EXPECT_EQ(r.dropped, 0u) << where;
        }
      }
    }
  }
}

TEST(DeviceFrames, StrayBytesAfterAnAnswerCostNothing) {
  for (const std::uint8_t slot : {1, 65, 66}) {
    const Bytes a = Frame(12, slot), b = Frame(40, slot, 0x41), bad = WithBadCrc(Frame(9, slot));
    const Bytes stream = Join({a, kCrLf, b, kCrLf, a, Bytes{0x41}, b, Bytes{0x42, 0x00, 0x07}, a, kCrLf, bad, kCrLf, a});
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{stream} : Cut(stream, {cut}), kId, true);
      EXPECT_EQ(r.Frames(), (std::vector<Bytes>{a, b, a, b, a, bad, a})) << "slot " << int(slot) << ", cut at " << cut;
      EXPECT_EQ(r.dropped, 12u) << "slot " << int(slot) << ", cut at " << cut;
    }
  }
}

// The reader, read by read, gives what the plain reading of the whole stream gives; and that reading gives
// every answer and identification that the device sent.
TEST(DeviceFrames, AnyCutReadsAsTheWholeStream) {
  constexpr unsigned kSeeds = 5000;
  unsigned one_packet = 0, strange = 0, alone = 0, alone_differs = 0, inside = 0, inside_differs = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 rng(seed);
    const tarv::emu::Chooser below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const tarv::emu::SampleStream s = tarv::emu::MakeSampleStream(below);
    const Reading whole = tarv::broker::testing::ReadWhole(s.bytes, s.device_id);
    const std::string where = "seed " + std::to_string(seed) + " (" + s.layout + ", ID " + std::to_string(s.device_id) + ")";
    // A stream that is one packet is read as one (an 8-byte identification and "TRUE": a 12-byte one).
    if (tarv::broker::testing::IsOnePacket(s.bytes)) {
      ++one_packet;
    } else if (tarv::broker::testing::TookWhatWasNotSent(whole, s.frames, s.ids)) {
      ++strange;
    } else {
      ASSERT_TRUE(tarv::broker::testing::ReadsWhatWasSent(whole, s.device_id, s.frames, s.ids))
          << where << ":" << Describe(whole.packets);
    }
    for (const bool one_read : {true, false}) {
      const std::vector<Bytes> reads = one_read ? std::vector<Bytes>{s.bytes} : Cut(s.bytes, tarv::emu::SampleCuts(below, s.bytes.size()));
      const Recorder r = Feed(reads, s.device_id, true);
      const bool same = r.packets == whole.packets && r.dropped == whole.dropped;
      const tarv::broker::testing::CutKinds kinds = tarv::broker::testing::KindsOf(s.bytes, whole, reads);
      alone += kinds.alone;
      inside += kinds.inside_identification;
      if (same) continue;
      ASSERT_TRUE(kinds.alone || kinds.inside_identification)
          << where << (one_read ? ", one read:" : ", cut:") << Describe(r.packets) << " dropped " << r.dropped << " for"
          << Describe(whole.packets) << " dropped " << whole.dropped;
      alone_differs += kinds.alone;
      inside_differs += kinds.inside_identification;
    }
  }
  std::cout << kSeeds << " streams, each in one read and cut: " << one_packet << " one packet in all, " << strange
            << " read otherwise than sent by chance (a false start or splice that checks, bytes that make an identification); "
            << alone << " cut draws with a read that is one packet where the whole stream reads otherwise (" << alone_differs
            << " read otherwise), " << inside << " with a cut inside a 12-byte identification's last four bytes ("
            << inside_differs << " read otherwise)\n";
}

}  // namespace
