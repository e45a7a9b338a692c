// The broker's reader of a device stream judged by what the device wrote: streams drawn as devices and links
// make them, and crafted ones, each played at the times of its reads and checked against the generator's
// record of every packet.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "broker/device_frames.h"
#include "broker/testing/stream_judge.h"
#include "broker/testing/stream_play.h"
#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"

namespace {

using tarv::broker::DeviceStream;
using tarv::broker::testing::Judge;
using tarv::broker::testing::Judgement;
using tarv::broker::testing::Output;
using tarv::broker::testing::Played;
using tarv::emu::PacketKind;
using tarv::emu::SampleRead;
using tarv::emu::SampleStream;
using Bytes = std::vector<std::uint8_t>;
namespace judge = tarv::broker::testing;

// Every frame and identification built below carries this id, and Play hands the reader the same
// id and serial, so nothing here is for a different device.
constexpr std::uint32_t kId = 123456789;
constexpr std::uint32_t kSerial = 0x01020304;

// Tells the reader which device it is before any bytes arrive, then plays the stream at the times
// of the reads and judges what came out against the stream's own record.
Judgement Play(const SampleStream& s, const std::vector<SampleRead>& reads) {
  DeviceStream reader;
  reader.Identify(s.device_id, s.serial);
  return Judge(s, reads, judge::PlayStream(reader, s.bytes, reads));
}

Bytes Payload(std::size_t size, std::uint8_t fill = 'x') { return Bytes(size, fill); }

// An answer of payload bytes for slot, with the frame inner copied in at offset.
Bytes Holding(std::size_t payload, std::uint8_t slot, const Bytes& inner, std::size_t offset) {
  Bytes p = Payload(payload);
  std::copy(inner.begin(), inner.end(), p.begin() + static_cast<std::ptrdiff_t>(offset));
  return tarv::emu::DeviceFrame(kId, slot, p);
}

// The tests take size as the whole frame's length and ask for 12 fewer payload bytes. The fill
// letter follows the slot, so slot 5 fills with 'f' and slot 6 with 'g'.
Bytes Answer(std::size_t size, std::uint8_t slot = 5) { return tarv::emu::DeviceFrame(kId, slot, Payload(size - 12, 'a' + slot % 26)); }

// Keeps only the first size bytes of a slot-7 answer that would be `of` bytes long. Stub(210, 212)
// is therefore an answer cut 2 bytes short.
Bytes Stub(std::size_t size, std::size_t of) {
  const Bytes a = Answer(of, 7);
  return Bytes(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(size));
}

// Without a serial, the factory serial is written as zero.
Bytes KeepAlive(bool serial) {
  tarv::protocol::DeviceIdPacket p;
  p.device_id = kId;
  p.has_serial = serial;
  p.factory_serial = serial ? kSerial : 0;
  return tarv::protocol::BuildDeviceIdPacket(p);
}

const Bytes kCrLf = {'\r', '\n'};

struct Item {
  PacketKind kind;
  Bytes bytes;
};

// Writes the items in order through Write, which records each packet and its kind in the stream.
// The cases later use that record, as `writes`, for the read ends of each packet.
SampleStream Stream(const std::vector<Item>& items, bool serial = true) {
  SampleStream s;
  s.device_id = kId;
  if (serial) s.serial = kSerial;
  for (const auto& item : items) tarv::emu::Write(s, item.kind, item.bytes);
  return s;
}

// Reads ending at ends, gap ms apart; pauses: extra ms before the read of that index.
std::vector<SampleRead> Reads(const SampleStream& s, std::vector<std::size_t> ends, std::int64_t gap,
                              std::vector<std::pair<std::size_t, std::int64_t>> pauses = {}) {
  // The last read always ends at the end of the stream. An end that does not pass the previous one
  // adds no read but still uses up a gap. For example, the twelve case's own final end and this
  // appended one coincide, so they yield one read.
  ends.push_back(s.bytes.size());
  std::vector<SampleRead> reads;
  std::int64_t at = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    for (const auto& [index, extra] : pauses)
      if (index == i) at += extra;
    // With ends {536}, gap 50 and pause {1, 1200}, this gives {536 at 0 ms} and then {the end at
    // 1250 ms}: 50 ms of gap plus the 1200 ms pause.
    if (i == 0 || ends[i] > reads.back().end) reads.push_back({ends[i], at});
    at += gap;
  }
  return reads;
}

std::vector<std::size_t> Segments(const SampleStream& s, std::size_t size) {
  std::vector<std::size_t> ends;
  // Ends fall at whole multiples of size strictly inside the stream. A 1200-byte stream in
  // 536-byte segments gets {536, 1072}, and Reads adds 1200.
  for (std::size_t at = size; at < s.bytes.size(); at += size) ends.push_back(at);
  return ends;
}

// Streams that went wrong in the field, each with its control (the same read whole).
TEST(DeviceStreamJudged, CraftedStreamsOfTheField) {
  const Bytes inner_other = tarv::emu::DeviceFrame(kId, 9, Payload(7, 'i'));
  const Bytes inner_own = tarv::emu::DeviceFrame(kId, 5, Payload(7, 'i'));
  const SampleStream other = Stream({{PacketKind::Answer, Holding(1024, 5, inner_other, 100)}, {PacketKind::Answer, Answer(30)}});
  const SampleStream own = Stream({{PacketKind::Answer, Holding(1024, 5, inner_own, 100)}, {PacketKind::Answer, Answer(30)}});
  // Stream offset 5 bytes past the inner frame: 10 bytes before the payload, the 100-byte offset,
  // the inner frame, then 5 more. Both inner frames have 7-byte payloads, so the same offset
  // serves `own` too.
  const std::size_t after_inner = 10 + 100 + inner_other.size() + 5;
  const SampleStream short_by_two = Stream({{PacketKind::Stub, Stub(210, 212)}, {PacketKind::Answer, Answer(52)}});
  const SampleStream keep_behind_stub = Stream({{PacketKind::Stub, Stub(60, 300)}, {PacketKind::Identification, KeepAlive(true)}, {PacketKind::Stray, kCrLf}});
  const SampleStream keep_answer_behind_stub = Stream(
      {{PacketKind::Stub, Stub(60, 100)}, {PacketKind::Identification, KeepAlive(false)}, {PacketKind::Stray, kCrLf}, {PacketKind::Answer, Answer(40)}});
  const SampleStream two_stubs = Stream({{PacketKind::Stub, Stub(93, 151)}, {PacketKind::Stub, Stub(86, 233)}, {PacketKind::Answer, Answer(23)}});
  // With its reads {54, 130, 139, 169}, each read ends exactly at a stub's end: 54, 54+76, then
  // +9. The fourth read ends at the end of the first answer, 139+30.
  const SampleStream stub_chain = Stream({{PacketKind::Stub, Stub(54, 116)}, {PacketKind::Stub, Stub(76, 227)}, {PacketKind::Stub, Stub(9, 133)},
                                          {PacketKind::Answer, Answer(30)}, {PacketKind::Answer, Answer(40, 6)}});
  const SampleStream long_answer = Stream({{PacketKind::Answer, Answer(1036)}, {PacketKind::Answer, Answer(30)}});
  const Bytes k12 = KeepAlive(true);
  const SampleStream twelve = Stream({{PacketKind::Identification, k12}, {PacketKind::Answer, Answer(40)}, {PacketKind::Identification, k12},
                                      {PacketKind::Identification, k12}, {PacketKind::Stray, kCrLf}, {PacketKind::Answer, Answer(20)},
                                      {PacketKind::Identification, k12}});
  // Ending a read at twelve_end - 2 leaves the last keep-alive 2 bytes short until the final read.
  const std::size_t twelve_end = twelve.bytes.size();
  struct Case {
    const char* name;
    // Bound to the streams above, which outlive the array.
    const SampleStream& stream;
    std::vector<SampleRead> reads;
  };
  const Case cases[] = {
      {"a frame for another slot inside an answer, read whole", other, Reads(other, {}, 50)},
      {"the same, cut 5 bytes after the inner frame", other, Reads(other, {after_inner}, 50)},
      {"the same, in 536-byte segments", other, Reads(other, Segments(other, 536), 40)},
      {"a frame for the asker's slot inside, cut after it", own, Reads(own, {after_inner}, 50)},
      {"the same, in 536-byte segments", own, Reads(own, Segments(own, 536), 40)},
      {"a stub short by 2 bytes, the next answer, read whole", short_by_two, Reads(short_by_two, {}, 50)},
      {"the same, a read ending 5 bytes into the answer", short_by_two, Reads(short_by_two, {215}, 50)},
      {"a stub, a keep-alive and CR LF 0.2 s later", keep_behind_stub, Reads(keep_behind_stub, {60}, 200)},
      {"a stub, a keep-alive, CR LF and an answer", keep_answer_behind_stub, Reads(keep_answer_behind_stub, {60}, 200)},
      {"two stubs and an answer", two_stubs, Reads(two_stubs, {93, 179}, 100)},
      {"three stubs, then two answers", stub_chain, Reads(stub_chain, {54, 130, 139, 169}, 100)},
      {"an answer in 536-byte segments, a 1.2 s pause", long_answer, Reads(long_answer, {536}, 50, {{1, 1200}})},
      {"the same, a 2.0 s pause", long_answer, Reads(long_answer, {536}, 50, {{1, 2000}})},
      {"the same, a 2.9 s pause", long_answer, Reads(long_answer, {536}, 50, {{1, 2900}})},
      {"12-byte keep-alives, each in a read", twelve, Reads(twelve, twelve.writes, 100)},
      {"12-byte keep-alives, reads cut in their serials", twelve, Reads(twelve, {10, 60, 73, 89, 93, twelve_end - 2}, 100)},
  };
  for (const auto& c : cases) {
    const Judgement j = Play(c.stream, c.reads);
    // Text gives a readable account of the stream, the reads and the faults, but only when the
    // case fails.
    EXPECT_TRUE(j.Ok()) << c.name << "\n" << j.Text(c.stream, c.reads);
  }
}

// The judge names what a reader did wrong: each row a reading of a stub, an answer, an answer holding a frame
// of the device and a keep-alive.
TEST(DeviceStreamJudged, TheJudgeNamesWhatWasWrong) {
  // The stub is 210 bytes and the answer 52, so the answer starts at 210 and the frame holding the
  // inner one starts at 262.
  const Bytes stub = Stub(210, 212), answer = Answer(52), head = Bytes(answer.begin(), answer.begin() + 2);
  const Bytes inner = tarv::emu::DeviceFrame(kId, 9, Payload(7, 'i')), holding = Holding(100, 5, inner, 20);
  const Bytes keep = KeepAlive(true);
  const SampleStream s = Stream({{PacketKind::Stub, stub}, {PacketKind::Answer, answer}, {PacketKind::Answer, holding}, {PacketKind::Identification, keep}});
  // The inner frame ends 30 bytes into the holding frame: 10 bytes before its payload plus its
  // offset of 20.
  const std::size_t end = s.bytes.size(), inner_end = 262 + 30 + inner.size();
  // The first read stops 5 bytes into the answer. The others complete the answer, the inner frame
  // and the rest.
  const std::vector<SampleRead> reads = {{215, 0}, {262, 50}, {inner_end, 100}, {end, 150}};
  Bytes stub_and_head = stub;
  stub_and_head.insert(stub_and_head.end(), head.begin(), head.end());
  // Each expected output matches the time and end of the read that completes its packet. The flag
  // is true for answers and false for the keep-alive.
  const Output a = {{true, answer}, 50, 262}, h = {{true, holding}, 150, end}, k = {{false, keep}, 150, end};
  struct Case {
    const char* name;
    std::vector<Output> outputs;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"each packet when its last byte comes", {a, h, k}, {}},
      {"an answer late", {{{true, answer}, 300, end}, h, k}, {judge::kAnswerLate}},
      {"the keep-alive late", {a, h, {{false, keep}, 250, end}}, {judge::kIdLate}},
      {"the stub and the answer's head", {{{true, stub_and_head}, 0, 215}, h, k}, {judge::kAnswerLost, judge::kStubForwarded}},
      {"the inner frame", {a, {{true, inner}, 100, inner_end}, k}, {judge::kAnswerLost, judge::kInnerFrame}},
      {"an answer twice", {a, a, h, k}, {judge::kNotSent}},
      {"out of order", {h, a, k}, {judge::kAnswerLost, judge::kNotSent}},
      {"an identification not sent", {a, h, k, {{false, KeepAlive(false)}, 150, end}}, {judge::kIdNotSent}},
      {"nothing", {}, {judge::kAnswerLost, judge::kIdLost}},
  };
  for (const auto& c : cases) {
    // Filled by hand instead of by a reader, so that the judge itself is what is checked.
    Played played;
    played.outputs = c.outputs;
    const Judgement j = Judge(s, reads, played);
    std::vector<std::string> kinds;
    // Fault names come out in the order the Judgement holds them, and each expected list is
    // written in that order.
    for (const auto& [kind, count] : j.fault_counts) kinds.push_back(kind);
    EXPECT_EQ(kinds, c.kinds) << c.name << "\n" << j.Text(s, reads);
  }
}

// Streams as devices and links make them, each judged by the record of what its device wrote.
TEST(DeviceStreamJudged, EveryStreamReadsAsTheDeviceWroteIt) {
  // Seeds run from 1, so the seed printed with a fault rebuilds the same stream and reads.
  constexpr unsigned kSeeds = 6000;
  Judgement sum;
  std::map<std::string, std::string> first;
  unsigned failed = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937 rng(seed);
    // Both the stream and its reads draw from this one generator, in this order. Reproducing a
    // seed needs the same two calls in the same order.
    const tarv::emu::Chooser below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const SampleStream s = tarv::emu::MakeSampleStream(below);
    const std::vector<SampleRead> reads = tarv::emu::SampleReads(below, s);
    const Judgement j = Play(s, reads);
    // Adds this stream's counts, faults and excuses to the totals printed below.
    judge::Tally(sum, j);
    if (j.Ok()) continue;
    ++failed;
    // The first stream of each kind of fault.
    for (const auto& [kind, count] : j.fault_counts)
      if (!first.count(kind)) first[kind] = "seed " + std::to_string(seed) + ": " + j.Text(s, reads);
  }
  std::cout << kSeeds << " streams, " << sum.answers << " answers, " << sum.identifications << " identifications; "
            << failed << " streams read otherwise than written\n";
  for (const auto& [kind, count] : sum.fault_counts) std::cout << "  fault  " << kind << ": " << count << "\n";
  if (sum.fault_counts.count(judge::kAnswerLate)) std::cout << "  worst lateness of an answer " << sum.worst_late << " ms\n";
  for (const auto& [kind, count] : sum.excuses) std::cout << "  excuse " << kind << ": " << count << "\n";
  // One failure per fault kind, showing its lowest seed, instead of one failure per stream.
  for (const auto& [kind, text] : first) ADD_FAILURE() << kind << " first in " << text;
  // The excuses stay rare: where they are not, the judge lets through what it should catch.
  for (const auto& [kind, count] : sum.excuses) EXPECT_LE(count * 100, (sum.answers + sum.identifications) * 2) << kind;
}

}  // namespace
