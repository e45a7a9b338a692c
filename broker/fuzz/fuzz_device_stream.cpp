// Device port stream: what a device sends, drawn from the input (answers, identifications, ping answers,
// stray bytes, false starts, keep-alives inside answers) and cut where the input says. In one read and cut,
// the reader must give what the plain reading of the whole stream gives, but where a cut may change it; that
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
using broker::testing::Taken;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public broker::DeviceFrameSink {
 public:
  std::vector<Taken> packets;
  std::size_t dropped = 0;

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
  void Dropped(std::size_t count) override {
    Check(count > 0);
    dropped += count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t next = 0;
  const emu::Chooser below = [&](std::size_t n) {
    std::size_t v = 0;
    for (int i = 0; i < 3; ++i) v = v << 8 | (next < size ? data[next++] : 0);
    return v % n;
  };
  const emu::SampleStream s = emu::MakeSampleStream(below, 12);
  const std::vector<std::size_t> cuts = emu::SampleCuts(below, s.bytes.size());
  const broker::testing::Reading whole = broker::testing::ReadWhole(s.bytes, s.device_id);
  if (!broker::testing::IsOnePacket(s.bytes) && !broker::testing::TookWhatWasNotSent(whole, s.frames, s.ids))
    Check(broker::testing::ReadsWhatWasSent(whole, s.device_id, s.frames, s.ids));
  for (const bool one_read : {true, false}) {
    std::vector<Bytes> reads;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= (one_read ? 0 : cuts.size()); ++i) {
      const std::size_t to = one_read || i == cuts.size() ? s.bytes.size() : cuts[i];
      reads.emplace_back(s.bytes.begin() + static_cast<std::ptrdiff_t>(from), s.bytes.begin() + static_cast<std::ptrdiff_t>(to));
      from = to;
    }
    broker::DeviceStream stream;
    stream.Identify(s.device_id);
    Sink sink;
    for (const auto& read : reads) {
      stream.Feed(read.data(), read.size(), sink);
      Check(stream.Pending() <= 2 * protocol::kMaxDeviceFrame + protocol::kMaxReadBlock + 12);
    }
    stream.GiveUp(sink);
    Check(stream.Pending() == 0);
    if (sink.packets == whole.packets && sink.dropped == whole.dropped) continue;
    const broker::testing::CutKinds kinds = broker::testing::KindsOf(s.bytes, whole, reads);
    Check(kinds.alone || kinds.inside_identification);
  }
  return 0;
}
