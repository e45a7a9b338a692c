// Device port stream: what a device sends, drawn from the input (answers, identifications, ping answers,
// stray bytes, false starts, broken-off answers, keep-alives inside answers), in the reads and at the times
// the input says. The reader must give what the plain reading of the rules gives for the same reads and
// times; without the pauses, what the whole stream in one read gives, but where a cut may change it; that
// reading must give every answer and identification sent; whatever comes out must be sound.
#include <cstdlib>
#include <vector>

#include "broker/device_frames.h"
#include "broker/testing/reading_reference.h"
#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;
using broker::testing::Drop;
using broker::testing::Taken;
using broker::testing::TimedRead;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public broker::DeviceFrameSink {
 public:
  std::vector<Taken> packets;
  std::vector<Drop> drops;

  void Forward(const std::uint8_t* frame, std::size_t size, broker::FrameOrigin) override {
    Check(size >= protocol::kFrameOverhead && size <= protocol::kMaxDeviceFrame);
    Check(protocol::IsDeviceFrameStart(frame, size));
    Check(protocol::FramePayloadLength(frame) + protocol::kFrameOverhead == size);
    Check(protocol::ParseTransitFrame(frame, size).has_value());
    packets.push_back({true, Bytes(frame, frame + size)});
  }
  void Progress(const char* text) override { Check(text[0] == 'F' || text[0] == 'N'); }
  bool Identified(const std::uint8_t* packet, std::size_t size) override {
    Check(protocol::ParseDeviceIdPacket(packet, size).has_value());
    packets.push_back({false, Bytes(packet, packet + size)});
    return true;
  }
  void Dropped(std::size_t count, bool part) override {
    Check(count > 0);
    drops.push_back({count, part});
  }
  std::size_t Total() const {
    std::size_t sum = 0;
    for (const auto& d : drops) sum += d.count;
    return sum;
  }
};

Sink Play(const std::vector<TimedRead>& reads, const emu::SampleStream& s) {
  broker::DeviceStream stream;
  stream.Identify(s.device_id, s.serial);
  Sink sink;
  for (const auto& read : reads) {
    stream.Expire(read.at, sink);
    stream.Feed(read.bytes.data(), read.bytes.size(), read.at, sink);
    Check(stream.Pending() <= 2 * protocol::kMaxDeviceFrame + protocol::kMaxReadBlock + 12);
  }
  stream.Expire(std::int64_t{1} << 40, sink);
  Check(stream.Pending() == 0);
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t next = 0;
  const emu::Chooser below = [&](std::size_t n) {
    std::size_t v = 0;
    for (int i = 0; i < 3; ++i) v = v << 8 | (next < size ? data[next++] : 0);
    return v % n;
  };
  const emu::SampleStream s = emu::MakeSampleStream(below, 12);
  const broker::testing::Reading whole = broker::testing::ReadWhole(s.bytes, s.device_id, s.serial);
  if (!broker::testing::IsOnePacket(s.bytes) && !broker::testing::TookWhatWasNotSent(whole, s.frames, s.ids))
    Check(broker::testing::ReadsWhatWasSent(whole, s.device_id, s.frames, s.ids));
  std::vector<TimedRead> reads;
  std::size_t from = 0;
  for (const auto& read : emu::SampleReads(below, s)) {
    reads.push_back({Bytes(s.bytes.begin() + static_cast<std::ptrdiff_t>(from), s.bytes.begin() + static_cast<std::ptrdiff_t>(read.end)), read.at});
    from = read.end;
  }
  const broker::testing::Reading timed = broker::testing::ReadTimed(reads, s.device_id, s.serial);
  const Sink sink = Play(reads, s);
  Check(sink.packets == timed.packets && sink.drops == timed.drops);
  for (std::size_t i = 0; i < reads.size(); ++i) reads[i].at = static_cast<std::int64_t>(10 * i);
  const Sink brisk = Play(reads, s);
  std::vector<Bytes> frames, ids;
  for (const auto& p : brisk.packets) (p.frame ? frames : ids).push_back(p.bytes);
  if (frames == broker::testing::FramesOf(whole) && ids == broker::testing::IdsOf(whole) && brisk.Total() == whole.Dropped())
    return 0;
  const auto kinds = broker::testing::KindsOf(s.bytes, s.device_id, whole, reads, broker::testing::ReadTimed(reads, s.device_id, s.serial));
  Check(kinds.Any() && !kinds.give_up);
  return 0;
}
