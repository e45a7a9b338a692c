// Device port stream: frames, identification packets and ping answers in reads split anywhere. The reads
// as the input cuts them must give the same frames as all of it in one read; identification packets are
// told by where their read ends, so a stream that holds "Qor" is only checked for sound output.
#include <cstdlib>
#include <vector>

#include "broker/device_frames.h"
#include "platform/fuzz/fuzz_input.h"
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
  std::vector<Bytes> frames;

  void Forward(const std::uint8_t* frame, std::size_t size, broker::FrameOrigin) override {
    Check(size >= protocol::kFrameOverhead && size <= protocol::kMaxDeviceFrame);
    Check(protocol::IsDeviceFrameStart(frame, size));
    Check(protocol::FramePayloadLength(frame) + protocol::kFrameOverhead == size);
    Check(protocol::ParseTransitFrame(frame, size).has_value());
    frames.emplace_back(frame, frame + size);
  }
  void Progress(const char* text) override { Check(text[0] == 'F' || text[0] == 'N'); }
  bool Identified(const std::uint8_t* packet, std::size_t size) override {
    const auto parsed = protocol::ParseDeviceIdPacket(packet, size);
    Check(parsed.has_value());
    const auto record = protocol::BuildContactRecord(*parsed);
    const auto again = protocol::ParseDeviceIdPacket(record.data(), record.size());
    Check(again && again->device_id == parsed->device_id && again->id_state == parsed->id_state);
    return true;
  }
};

bool HoldsMagic(const Bytes& b) {
  for (std::size_t i = 0; i + 3 <= b.size(); ++i)
    if (protocol::HasMagic(b.data() + i, b.size() - i)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  broker::DeviceStream cut_stream;
  Sink cut;
  Bytes whole;
  for (const auto& chunk : fuzz::SplitInput(data, size)) {
    if (chunk.size == 0) continue;
    cut_stream.Feed(chunk.data, chunk.size, cut);
    Check(cut_stream.Pending() < protocol::kMaxDeviceFrame + protocol::kFrameOverhead);
    whole.insert(whole.end(), chunk.data, chunk.data + chunk.size);
  }
  broker::DeviceStream one_stream;
  Sink one;
  one_stream.Feed(whole.data(), whole.size(), one);
  if (!HoldsMagic(whole)) Check(cut.frames == one.frames && cut_stream.Pending() == one_stream.Pending());
  return 0;
}
