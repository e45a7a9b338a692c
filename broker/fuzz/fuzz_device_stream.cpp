// Device port stream: what a device sends, drawn from the input (answers, identifications, ping answers,
// stray bytes, false starts) and cut where the input says. In one read and cut, every valid answer must
// come out once, in order, and every identification be taken; whatever comes out must be sound.
#include <cstdlib>
#include <vector>

#include "broker/device_frames.h"
#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public broker::DeviceFrameSink {
 public:
  explicit Sink(std::uint32_t device_id) : device_id_(device_id) {}
  std::vector<Bytes> valid, ids;

  void Forward(const std::uint8_t* frame, std::size_t size, broker::FrameOrigin) override {
    Check(size >= protocol::kFrameOverhead && size <= protocol::kMaxDeviceFrame);
    Check(protocol::IsDeviceFrameStart(frame, size));
    Check(protocol::FramePayloadLength(frame) + protocol::kFrameOverhead == size);
    Check(protocol::ParseTransitFrame(frame, size).has_value());
    if (protocol::HasValidCrc(frame, size) && protocol::FrameDeviceId(frame) == device_id_)
      valid.emplace_back(frame, frame + size);
  }
  void Progress(const char* text) override { Check(text[0] == 'F' || text[0] == 'N'); }
  bool Identified(const std::uint8_t* packet, std::size_t size) override {
    Check(protocol::ParseDeviceIdPacket(packet, size).has_value());
    ids.emplace_back(packet, packet + size);
    return true;
  }
  void Dropped(std::size_t count) override { Check(count > 0); }

 private:
  std::uint32_t device_id_;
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
  for (const bool whole : {true, false}) {
    broker::DeviceStream stream;
    stream.Identify(s.device_id, s.id_size);
    Sink sink(s.device_id);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= (whole ? 0 : cuts.size()); ++i) {
      const std::size_t to = whole || i == cuts.size() ? s.bytes.size() : cuts[i];
      stream.Feed(s.bytes.data() + from, to - from, sink);
      Check(stream.Pending() <= 2 * protocol::kMaxDeviceFrame);
      from = to;
    }
    if (!s.false_start_checks) Check(sink.valid == s.frames && sink.ids == s.ids);
  }
  return 0;
}
