/*
 * Drives DeviceStream, the reader of one device connection, with reads built from transit frames,
 * keep-alives and stray bytes. It checks what the stream hands to a DeviceFrameSink: forwarded
 * frames, identifications, progress texts and dropped runs. Play identifies the stream with an ID
 * and an optional serial, feeds each read at its time, and calls Expire whenever the give-up falls
 * due before the next read. Finally it runs time on until nothing is pending. Recorder stamps each
 * packet with the stream time it was handed over, so tests check both what goes and when.
 */
#include "broker/device_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "broker/testing/stream_play.h"
#include "emulator/device/sample_stream.h"
#include "protocol/crc16.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using tarv::broker::DeviceFrameSink;
using tarv::broker::DeviceStream;
using tarv::broker::testing::Describe;
using tarv::broker::testing::Drop;
using tarv::broker::testing::Taken;
using tarv::broker::testing::TimedRead;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kId = 123456789;

// A transit frame is 12 bytes longer than its payload, so Frame(8) is 20 bytes and Frame(2036) is
// 2048.
Bytes Frame(std::size_t payload, std::uint8_t slot = 5, std::uint8_t fill = 0x33, std::uint32_t id = kId) {
  tarv::protocol::TransitFrame f;
  f.slot = slot;
  f.device_id = id;
  f.port = 3;
  f.baud_index = 2;
  f.payload.assign(payload, fill);
  return tarv::protocol::BuildTransitFrame(f);
}

// Keeps an empty frame's 10 header bytes, writes the payload length low byte first into bytes 6
// and 7, appends the payload and recomputes the final two CRC bytes. The result is a frame whose
// check passes whatever its payload holds, even other packets.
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

// Flips every bit of the last CRC byte, so the frame keeps its length and header but fails its
// check.
Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

const Bytes kTrue = {'T', 'R', 'U', 'E'};
const Bytes kFalse = {'F', 'A', 'L', 'S', 'E'};
const Bytes kCrLf = {'\r', '\n'};

// 8 bytes without a serial and 12 with one. The default serial equals kSerial, the one Play
// identifies the session with, so a 12-byte keep-alive matches the session unless another serial
// is given.
Bytes KeepAlive(std::uint32_t id, bool serial, std::uint32_t factory_serial = 0x01020304) {
  tarv::protocol::DeviceIdPacket p;
  p.device_id = id;
  p.has_serial = serial;
  p.factory_serial = serial ? factory_serial : 0;
  return tarv::protocol::BuildDeviceIdPacket(p);
}

// Twelve bytes that pass the frame start test: declared payload n, never followed by it.
Bytes FalseStart(std::uint16_t n, std::uint32_t id = kId) { return tarv::emu::FalseFrameStart(n, id, 1); }

constexpr std::uint32_t kSerial = 0x01020304;
// Far beyond any read time, so running time to it settles every give-up still due.
constexpr std::int64_t kForever = std::int64_t{1} << 40;

// Collects in order what the stream hands out. frame in each Taken tells a forwarded frame from an
// identification, and Identified accepts every identification it is shown.
struct Recorder : DeviceFrameSink {
  std::vector<Taken> packets;
  std::vector<std::int64_t> times;  // when each packet was taken
  std::vector<std::string> progress;
  std::vector<Drop> drops;
  std::int64_t now = 0;
  void Forward(const std::uint8_t* f, std::size_t n, tarv::broker::FrameOrigin) override {
    packets.push_back({true, Bytes(f, f + n)});
    times.push_back(now);
  }
  void Progress(const char* text) override { progress.emplace_back(text); }
  bool Identified(const std::uint8_t* p, std::size_t n) override {
    packets.push_back({false, Bytes(p, p + n)});
    times.push_back(now);
    return true;
  }
  void Dropped(std::size_t n, bool part) override { drops.push_back({n, part}); }
  // Sums the byte counts of all dropped runs, whatever their number.
  std::size_t dropped() const {
    std::size_t sum = 0;
    for (const auto& d : drops) sum += d.count;
    return sum;
  }
  std::vector<Bytes> Frames() const { return Of(true); }
  std::vector<Bytes> Ids() const { return Of(false); }
  std::vector<Bytes> Of(bool frames) const {
    std::vector<Bytes> out;
    for (const auto& p : packets)
      if (p.frame == frames) out.push_back(p.bytes);
    return out;
  }
};

// The reads at their times, the give-up when it is due, then the time going on until nothing waits.
Recorder Play(const std::vector<TimedRead>& reads, std::uint32_t id = kId, std::optional<std::uint32_t> serial = kSerial) {
  Recorder r;
  DeviceStream stream;
  stream.Identify(id, serial);
  const auto run_to = [&](std::int64_t t) {
    // An expiry fires only when its time is at or before t. r.now takes the give-up time, so
    // packets it releases are stamped with that time and not with the next read's.
    if (stream.Pending() > 0 && stream.GiveUpDue() <= t) {
      r.now = stream.GiveUpDue();
      stream.Expire(r.now, r);
    }
  };
  for (const auto& read : reads) {
    run_to(read.at);
    r.now = read.at;
    stream.Feed(read.bytes.data(), read.bytes.size(), read.at, r);
  }
  run_to(kForever);
  // Every play must end with nothing left waiting.
  EXPECT_EQ(stream.Pending(), 0u);
  return r;
}

// The reads 10 ms apart.
Recorder Feed(const std::vector<Bytes>& reads, std::uint32_t id = kId, std::optional<std::uint32_t> serial = kSerial) {
  std::vector<TimedRead> timed;
  // Read i arrives at 10·i ms.
  for (std::size_t i = 0; i < reads.size(); ++i) timed.push_back({reads[i], static_cast<std::int64_t>(10 * i)});
  return Play(timed, id, serial);
}

// One read for each piece between the cuts.
std::vector<Bytes> Cut(const Bytes& stream, std::vector<std::size_t> cuts) {
  std::vector<Bytes> reads;
  std::size_t from = 0;
  // The stream's end is added as the last cut so the final piece reaches it. For example,
  // Cut(Frame(1000), {600}) gives reads of 600 and 412 bytes.
  cuts.push_back(stream.size());
  for (std::size_t cut : cuts) {
    reads.push_back(Slice(stream, from, cut));
    from = cut;
  }
  return reads;
}

// The TRUE and FALSE ping answers between frames are never forwarded, and the empty 12-byte frame
// is a frame of its own.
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
  // big is 1012 bytes, a is 20, and largest, with a payload of 2047, is 2059 bytes.
  const Bytes big = Frame(1000), a = Frame(8), largest = Frame(2047);
  // The answer of the field report: 77 bytes for slot 1 whose bytes after the first 5 pass the start test.
  const Bytes answer = Frame(65, 1, 0x00, 131840);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> expected;
    std::vector<std::string> progress;
    std::uint32_t id = kId;
  };
  // A frame read whole gives no progress text. A frame over n reads gives "First part", then n − 2
  // times "Next part", then "Finish part".
  const Case cases[] = {
      {"two pieces", Cut(big, {600}), {big}, {"First part", "Finish part"}},
      {"three pieces", Cut(big, {600, 800}), {big}, {"First part", "Next part", "Finish part"}},
      {"frame then the start of another", Cut(Join({a, big}), {a.size() + 500}), {a, big}, {"First part", "Finish part"}},
      {"end of one and a whole one in one read", Cut(Join({big, a}), {500}), {big, a}, {"First part", "Finish part"}},
      {"split inside the header", Cut(Join({a, big}), {a.size() + 5}), {a, big}, {"First part", "Finish part"}},
      {"header in two pieces", Cut(big, {3, 7}), {big}, {"First part", "Next part", "Finish part"}},
      {"a first piece of one byte", Cut(big, {1}), {big}, {"First part", "Finish part"}},
      {"rest that passes the start test", Cut(answer, {5}), {answer}, {"First part", "Finish part"}, 131840},
      {"largest frame over three reads", Cut(largest, {12, 1000}), {largest}, {"First part", "Next part", "Finish part"}},
  };
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads, c.id);
    EXPECT_EQ(r.Frames(), c.expected) << c.name;
    EXPECT_EQ(r.progress, c.progress) << c.name;
  }
}

TEST(DeviceFrames, BytesThatAreNoFrameAreSkippedToTheNextStart) {
  // Byte 9 holds the BaudIndex, and the value 7 makes the bytes no frame start.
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
  // None of these bytes are a frame start, so only the copies of a are forwarded. Junk before a
  // frame is skipped up to that frame's start.
  const Case cases[] = {
      {"BaudIndex 7 is no frame start", {bad_baud}, {}},
      {"a payload of 2048 is no frame start", {too_long}, {}},
      {"bytes with no frame start", {Bytes(20, 0x11)}, {}},
      {"ping answers", {kTrue, kFalse}, {}},
      {"junk before a frame in one read", {Join({Bytes(30, 0x00), a})}, {a}},
      {"junk behind a frame, then a frame", {Join({a, Bytes(30, 0x00)}), a}, {a, a}},
      {"junk cut anywhere", Cut(Join({Bytes{0x07, 0x41, 0x55}, a}), {1, 2}), {a}},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(c.reads).Frames(), c.expected) << c.name;
}

// Each rule of the reading on the stream that shows it, with what a client and the session get.
TEST(DeviceFrames, TheRulesOfTheReading) {
  const Bytes a = Frame(20, 1), b = Frame(30, 2), c = Frame(100, 4), bad = WithBadCrc(Frame(30, 3));
  const Bytes short_keep = KeepAlive(kId, false), long_keep = KeepAlive(kId, true);
  const Bytes ok = {'O', 'K', '\r', '\n'};
  // Answers whose payload holds the device's own packets.
  const Bytes holds_frame = FrameWith(Join({Bytes(7, 'x'), a, Bytes(5, 'y')}));
  const Bytes holds_id = FrameWith(Join({Bytes(3, ' '), long_keep, Bytes(9, ' ')}));
  // Four zeros, 'A', bytes 2 to 5 of a (its device ID) and twenty zeros; with the bad CRC this
  // matches the blackbox case "a bad CRC and "A" with the device's ID".
  Bytes header_inside = Join({Bytes(4, 0), Bytes{'A'}, Slice(a, 2, 6), Bytes(20, 0)});
  const Bytes holds_header = WithBadCrc(FrameWith(header_inside));
  // A device whose DeviceId bytes are "Qor" and a zero: a stub of a broken-off answer then an answer, whose
  // header then holds an identification of another device.
  constexpr std::uint32_t kQor = 0x00726F51;
  const Bytes qor_answer = Frame(10, 1, 0x33, kQor);
  // b's first 17 bytes, a whole 8-byte keep-alive, then the rest of b, all in one stream.
  const Bytes spliced = Join({Slice(b, 0, 17), short_keep, Slice(b, 17, b.size())});
  // Device "TRUE": its keep-alive, CR LF and an answer, whose DeviceId a 12-byte reading would take as a ping.
  constexpr std::uint32_t kTrueId = 0x45555254;
  const Bytes true_keep = KeepAlive(kTrueId, false), true_answer = Frame(7, 65, 0x00, kTrueId);
  // A 12-byte identification of this device whose serial differs from kSerial.
  const Bytes other_serial = KeepAlive(kId, true, 0x0A0D0A0D);
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Taken> expected;
    std::uint32_t id = kId;
    std::optional<std::uint32_t> serial = kSerial;
  };
  const auto F = [](const Bytes& f) { return Taken{true, f}; };
  const auto I = [](const Bytes& i) { return Taken{false, i}; };
  const Case cases[] = {
      // a. A read that is one packet is that packet.
      {"8-byte keep-alives after a 12-byte identification", {long_keep, short_keep, short_keep}, {I(long_keep), I(short_keep), I(short_keep)}},
      {"a bad CRC alone", {bad}, {F(bad)}},
      {"another device's frame alone", {Frame(4, 7, 0, kId + 1)}, {F(Frame(4, 7, 0, kId + 1))}},
      {"another device's identification alone", {KeepAlive(kId + 1, false)}, {I(KeepAlive(kId + 1, false))}},
      // b. A frame that checks is one frame.
      {"a payload holding a whole frame", {holds_frame}, {F(holds_frame)}},
      {"a payload holding an identification", {Join({holds_id, a})}, {F(holds_id), F(a)}},
      {"collected, holding a whole frame", Cut(holds_frame, {9}), {F(holds_frame)}},
      {"keep-alive inside an answer, answered as it ends a read", {Join({Slice(b, 0, 17), short_keep}), Slice(b, 17, b.size())}, {I(short_keep), F(b)}},
      {"12-byte keep-alive inside an answer, one read", {Join({Slice(b, 0, 17), long_keep, Slice(b, 17, b.size())})}, {F(b), I(long_keep)}},
      {"keep-alive inside an answer, read whole", {spliced}, {F(b), I(short_keep)}},
      // c. A bad CRC goes to its client unless what checks begins inside it.
      {"bad CRC and CR LF, five times", {Join({bad, kCrLf}), Join({bad, kCrLf}), Join({bad, kCrLf, bad, kCrLf, bad, kCrLf})},
       {F(bad), F(bad), F(bad), F(bad), F(bad)}},
      {"bad CRC whose payload holds a class byte and the ID", {Join({holds_header, kCrLf})}, {F(holds_header)}},
      {"false start, then answers and a keep-alive", {Join({FalseStart(30), a, long_keep})}, {F(a), I(long_keep)}},
      {"a read as long as a false start declares, holding an answer", {Join({FalseStart(40), Slice(c, 0, 40)}), Slice(c, 40, c.size())}, {F(c)}},
      // d. Another device's frame holds nothing.
      {"bad CRC of another device glued", {Join({a, WithBadCrc(Frame(4, 7, 0, kId + 1)), b})}, {F(a), F(b)}},
      {"a stray byte, then an answer", {Join({Bytes{0xE5}, Frame(512, 0x41)})}, {F(Frame(512, 0x41))}},
      // e. Only the session's identifications count, of the session's length.
      {"another device's identification glued", {Join({a, KeepAlive(kId + 1, true), a})}, {F(a), F(a)}},
      {"a stub, then an answer of device \"Qor\"", {Slice(qor_answer, 0, 2), qor_answer, qor_answer}, {F(qor_answer), F(qor_answer)}, kQor},
      {"8-byte keep-alive and CR LF", {Join({short_keep, kCrLf})}, {I(short_keep)}},
      {"12-byte keep-alive and CR LF", {Join({long_keep, kCrLf})}, {I(long_keep)}},
      {"8-byte keep-alive and a frame", {Join({short_keep, a})}, {I(short_keep), F(a)}},
      {"8-byte keep-alive, CR LF and a frame", {Join({short_keep, kCrLf, a})}, {I(short_keep), F(a)}},
      {"8-byte keep-alive and a ping answer", {Join({short_keep, kFalse, a})}, {I(short_keep), F(a)}},
      {"12-byte keep-alive and a frame", {Join({long_keep, a})}, {I(long_keep), F(a)}},
      {"two 8-byte keep-alives", {Join({short_keep, short_keep})}, {I(short_keep), I(short_keep)}},
      {"8-byte keep-alive and four bytes alone", {Join({short_keep, ok}), short_keep, a}, {I(short_keep), I(short_keep), F(a)}},
      {"the same without a serial", {Join({short_keep, ok}), short_keep, a}, {I(short_keep), I(short_keep), F(a)}, kId, std::nullopt},
      {"8-byte keep-alive, three stray bytes and an answer's first four", {Join({short_keep, Bytes{0x0D, 0x0A, 0x0D}, Slice(a, 0, 4)}), Slice(a, 4, a.size())},
       {I(short_keep), F(a)}},
      {"12 bytes with another serial", {Join({other_serial, a})}, {I(short_keep), F(a)}},
      {"device \"TRUE\": keep-alive, CR LF and an answer", {Join({true_keep, kCrLf, true_answer})}, {I(true_keep), F(true_answer)}, kTrueId, std::nullopt},
  };
  // Each case compares the whole ordered list, so order is checked too. A keep-alive that ends a
  // read goes before the answer it splits, while one read whole inside the answer goes after it.
  // Another device's frames and identifications glued to this device's are dropped, and only its
  // lone ones go on.
  for (const auto& c : cases) {
    const Recorder r = Feed(c.reads, c.id, c.serial);
    EXPECT_EQ(r.packets, c.expected) << c.name << ":" << Describe(r.packets);
  }
}

// When each packet goes: a frame when its last byte comes, however slowly; what waits behind a frame of this
// device still coming, when that is ruled out or at the give-up, kPartWaitMs after the last read.
TEST(DeviceFrames, EachPacketGoesWhenItsLastByteComes) {
  // big is 2048 bytes, stub_of 312, answer 1036, a 32, modbus 19 and bad 512.
  const Bytes big = Frame(2036, 4), stub_of = Frame(300, 2), answer = Frame(1024, 5), a = Frame(20, 1);
  const Bytes stub = Slice(stub_of, 0, 100), modbus = Frame(7, 65, 0x00);
  const Bytes keep = KeepAlive(kId, true), bad = WithBadCrc(Frame(500, 3));
  // Pieces of n bytes, gap ms apart, from at.
  const auto paced = [](const Bytes& b, std::size_t n, std::int64_t gap, std::int64_t at = 0) {
    std::vector<TimedRead> reads;
    for (std::size_t i = 0; i < b.size(); i += n, at += gap) reads.push_back({Slice(b, i, std::min(b.size(), i + n)), at});
    return reads;
  };
  const auto then = [](std::vector<TimedRead> first, const std::vector<TimedRead>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  struct Case {
    const char* name;
    std::vector<TimedRead> reads;
    std::vector<Bytes> frames;
    std::vector<std::int64_t> times;  // when each packet goes
    std::vector<Drop> drops;
  };
  // The last of 2048 one-byte reads arrives at 2047 × 5 = 10235 ms.
  const std::int64_t slow_end = static_cast<std::int64_t>(big.size() - 1) * 5;
  // The bad CRC arrives in reads at 0 and 50 and waits until the give-up at 50 + 3000 = 3050. CR
  // LF at 100 rules out a new start, so the frame goes at 100 and the 2 bytes drop. A piece whose
  // rest comes at 2900 is still joined. At 3100 the give-up at 3000 has already dropped the 10
  // held bytes as a part, so the later 22 bytes drop as a run.
  const Case cases[] = {
      {"2048 bytes in 8 pieces 150 ms apart", paced(big, 256, 150), {big}, {1050}, {}},
      {"in 4 pieces 400 ms apart", paced(big, 512, 400), {big}, {1200}, {}},
      {"one byte every 5 ms", paced(big, 1, 5), {big}, {slow_end}, {}},
      {"a stray byte and an answer", {{Join({Bytes{0xE5, 0x41}, modbus}), 0}}, {modbus}, {0}, {{2, false}}},
      {"a zero and an answer for slot 65", {{Join({Bytes{0x00}, modbus}), 0}}, {modbus}, {0}, {{1, false}}},
      // Its last byte may begin the next answer: it waits for the byte that tells, or the give-up.
      {"a bad CRC in two reads", paced(bad, 300, 50), {bad}, {3050}, {}},
      {"a bad CRC in two reads, then CR LF", then(paced(bad, 300, 50), {{kCrLf, 100}}), {bad}, {100}, {{2, false}}},
      {"a stub, then an answer straddling the give-up", then({{stub, 0}, {Slice(answer, 0, 400), 300}}, {{Slice(answer, 400, answer.size()), 1500}}),
       {answer}, {1500}, {{100, true}}},
      {"a stub, then an answer, a read ending where the stub would", {{Join({stub, Slice(answer, 0, 200)}), 0}, {Slice(answer, 200, answer.size()), 50}},
       {answer}, {50}, {{100, true}}},
      {"a stub, then answers", {{stub, 0}, {a, 100}, {a, 200}}, {a, a}, {100, 200}, {{100, true}}},
      {"another device's false start, then an answer", {{FalseStart(2047, kId + 1), 0}, {a, 100}}, {a}, {100}, {{12, false}}},
      {"a piece, a retransmission's pause, the rest", {{Slice(a, 0, 10), 0}, {Slice(a, 10, a.size()), 2900}}, {a}, {2900}, {}},
      {"a piece, a longer pause, the rest", {{Slice(a, 0, 10), 0}, {Slice(a, 10, a.size()), 3100}}, {}, {}, {{10, true}, {22, false}}},
      // The keep-alive ends its read: answered at once.
      {"a stub glued to an answer that a keep-alive splits", {{Join({stub, Slice(answer, 0, 300), KeepAlive(kId, false)}), 0}, {Slice(answer, 300, answer.size()), 100}},
       {answer}, {0, 100}, {{100, true}}},
      {"CR LF after answers over a second apart", {{Join({a, kCrLf}), 0}, {Join({a, kCrLf}), 1500}, {Join({a, kCrLf}), 3000}}, {a, a, a},
       {0, 1500, 3000}, {{2, false}, {2, false}, {2, false}}},
  };
  for (const auto& c : cases) {
    const Recorder r = Play(c.reads);
    EXPECT_EQ(r.Frames(), c.frames) << c.name << ":" << Describe(r.packets);
    EXPECT_EQ(r.times, c.times) << c.name;
    EXPECT_EQ(r.drops, c.drops) << c.name;
  }
  // A keep-alive alone while an answer is held is answered at once; the answer goes whole.
  const Recorder r = Play({{Slice(answer, 0, 500), 0}, {keep, 100}, {Slice(answer, 500, answer.size()), 200}});
  EXPECT_EQ(r.packets, (std::vector<Taken>{{false, keep}, {true, answer}}));
  EXPECT_EQ(r.times, (std::vector<std::int64_t>{100, 200}));
}

// A frame of the device inside an answer is its payload however the answer is cut; an answer broken off a
// few bytes short is no frame of the next answer's head, whatever its read border.
TEST(DeviceFrames, AnswersHoldWhatTheyHoldAndStubsNothing) {
  // inner is 19 bytes. outer's payload is 100 + 19 + 905 = 1024 bytes, so outer is 1036 bytes.
  const Bytes inner = Frame(7, 9);
  const Bytes outer = FrameWith(Join({Bytes(100, 'x'), inner, Bytes(1036 - 12 - 100 - inner.size(), 'y')}), 5);
  // Cuts at every position from 1 to 1035, including inside inner, must still forward only outer.
  for (std::size_t cut = 1; cut < outer.size(); ++cut)
    ASSERT_EQ(Feed(Cut(outer, {cut})).Frames(), std::vector<Bytes>{outer}) << "cut at " << cut;
  EXPECT_EQ(Feed({outer}).Frames(), std::vector<Bytes>{outer});
  // broken is 212 bytes and answer is 52.
  const Bytes broken = Frame(200, 3), answer = Frame(40, 4);
  for (std::size_t lacks = 1; lacks <= 7; ++lacks)
    for (std::size_t into = 1; into <= 7; ++into) {
      if (into == lacks) continue;  // a read exactly as long as the stub declares is that frame
      // The stub is 212 − lacks bytes and the first read adds into bytes of the answer, so that
      // read totals 212 − lacks + into bytes.
      const Bytes stub = Slice(broken, 0, broken.size() - lacks);
      const Recorder r = Play({{Join({stub, Slice(answer, 0, into)}), 0}, {Slice(answer, into, answer.size()), 40}});
      EXPECT_EQ(r.Frames(), std::vector<Bytes>{answer}) << "lacks " << lacks << ", read cut " << into << " bytes into the answer";
      EXPECT_EQ(r.times, std::vector<std::int64_t>{40}) << "lacks " << lacks << ", into " << into;
      // The stub goes as one dropped part, and the answer goes at 40, when its last byte comes.
      EXPECT_EQ(r.drops, (std::vector<Drop>{{stub.size(), true}})) << "lacks " << lacks << ", into " << into;
    }
}

// The give-up is due kPartWaitMs after the last read that left bytes waiting, and settles all of them.
TEST(DeviceFrames, TheGiveUpComesAfterTheLastRead) {
  const Bytes big = Frame(100), a = Frame(20, 1);
  DeviceStream stream;
  stream.Identify(kId, kSerial);
  Recorder r;
  // 30 of big's 112 bytes at time 0 make the give-up due at 0 + 3000.
  stream.Feed(big.data(), 30, 0, r);
  EXPECT_EQ(stream.GiveUpDue(), 3000);
  // An answer and a second stub, all within the first one's span: a chain that waits once.
  const Bytes more = Join({a, Slice(big, 0, 40)});
  // more is 32 + 40 = 72 bytes at 900. Because this read leaves bytes waiting, the give-up moves
  // to 900 + 3000 = 3900.
  stream.Feed(more.data(), more.size(), 900, r);
  EXPECT_EQ(stream.GiveUpDue(), 3900);
  // At 3899 nothing is settled, and all 30 + 72 = 102 bytes are still pending.
  stream.Expire(3899, r);
  EXPECT_EQ(stream.Pending(), 30u + more.size());
  stream.Expire(3900, r);
  EXPECT_EQ(stream.Pending(), 0u);
  // a is forwarded only at the give-up, between the two stubs that are dropped as parts.
  EXPECT_EQ(r.Frames(), std::vector<Bytes>{a});
  EXPECT_EQ(r.drops, (std::vector<Drop>{{30, true}, {40, true}}));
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
      {"8, CR LF and a frame", Join({short_keep, kCrLf, Frame(3)}), 8},
      {"no identification", Frame(3), 0},
      {"cut before its eighth byte", Slice(short_keep, 0, 5), 0},
  };
  // The result is the length of the identification that begins the read, 8 or 12, or 0 when the
  // read begins with none or is too short to hold one.
  for (const auto& c : cases)
    EXPECT_EQ(tarv::broker::IdentificationAt(c.read.data(), c.read.size()), c.expected) << c.name;
  // 1 to 7 bytes of an 8-byte keep-alive may still be one. 8 whole bytes are not called a start,
  // and neither are 5 bytes of a frame.
  EXPECT_TRUE(tarv::broker::IsIdentificationStart(short_keep.data(), 7));
  EXPECT_TRUE(tarv::broker::IsIdentificationStart(short_keep.data(), 1));
  EXPECT_FALSE(tarv::broker::IsIdentificationStart(short_keep.data(), 8));
  EXPECT_FALSE(tarv::broker::IsIdentificationStart(Frame(3).data(), 5));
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
      // k is the keep-alive's length, 8 or 12, used to place the second keep-alive.
      const std::size_t k = keep.size();
      const Case cases[] = {
          {"keep-alive before", Join({keep, answer}), {answer}, {0}},
          {"keep-alive behind", Join({answer, keep}), {answer}, {answer.size()}},
          {"between two answers", Join({answer, keep, other}), {answer, other}, {answer.size()}},
          {"two keep-alives then an answer", Join({keep, keep, answer}), {answer}, {0, k}},
          {"ping answers around it", Join({kFalse, keep, kTrue, answer, kFalse, other}), {answer, other}, {5}},
          {"CR LF between", Join({answer, keep, kCrLf, other}), {answer, other}, {answer.size()}},
      };
      for (const auto& c : cases) {
        for (std::size_t cut = 0; cut < c.stream.size(); ++cut) {
          // A cut inside a 12-byte one's last four bytes reads it as 8.
          bool changes = false;
          // For a 12-byte keep-alive at position 0, cuts 8 to 11 are skipped.
          for (const std::size_t at : c.keeps) changes = changes || (long_one && cut >= at + 8 && cut < at + 12);
          if (changes) continue;
          // Cut 0 means the whole stream comes in one read.
          const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{c.stream} : Cut(c.stream, {cut}), id, kSerial);
          const std::string where = std::string(c.name) + ", ID " + std::to_string(id) + "/" + std::to_string(k) + ", cut at " + std::to_string(cut);
          EXPECT_EQ(r.Frames(), c.frames) << where;
          EXPECT_EQ(r.Ids(), std::vector<Bytes>(c.keeps.size(), keep)) << where;
          // Only the "CR LF between" case's name begins with 'C'. Its 2 bytes are the only ones
          // dropped.
          EXPECT_EQ(r.dropped(), c.name[0] == 'C' ? 2u : 0u) << where;
        }
      }
    }
  }
}

// One line a run of dropped bytes, whatever the cut.
TEST(DeviceFrames, StrayBytesAfterAnAnswerCostNothing) {
  for (const std::uint8_t slot : {1, 65, 66}) {
    const Bytes a = Frame(12, slot), b = Frame(40, slot, 0x41), bad = WithBadCrc(Frame(9, slot));
    // Between the frames: CR LF, CR LF, one byte, three bytes, CR LF, and CR LF after the bad-CRC
    // frame.
    const Bytes stream = Join({a, kCrLf, b, kCrLf, a, Bytes{0x41}, b, Bytes{0x42, 0x00, 0x07}, a, kCrLf, bad, kCrLf, a});
    // One run for each gap in the stream, in order, with the same runs expected for every cut.
    const std::vector<Drop> runs = {{2, false}, {2, false}, {1, false}, {3, false}, {2, false}, {2, false}};
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
      const Recorder r = Feed(cut == 0 ? std::vector<Bytes>{stream} : Cut(stream, {cut}));
      EXPECT_EQ(r.Frames(), (std::vector<Bytes>{a, b, a, b, a, bad, a})) << "slot " << int(slot) << ", cut at " << cut;
      EXPECT_EQ(r.drops, runs) << "slot " << int(slot) << ", cut at " << cut;
    }
  }
}

}  // namespace
