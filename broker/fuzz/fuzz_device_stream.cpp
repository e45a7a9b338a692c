// Device port: identification packets and the frame path (starts, reassembly over several reads,
// several frames in one read), reads split anywhere.
#include <cstdlib>

#include "device_frames.h"
#include "device_packets.h"
#include "fuzz_input.h"
#include "transit_frame.h"

namespace {

using namespace tarv;

void Check(bool ok) {
  if (!ok) std::abort();
}

class Sink : public broker::DeviceFrameSink {
 public:
  void Forward(const std::uint8_t* frame, std::size_t size, broker::FrameOrigin) override {
    Check(size >= protocol::kFrameOverhead && size <= protocol::kMaxDeviceFrame);
    Check(protocol::IsFrameClass(frame[1]));
    Check(protocol::FramePayloadLength(frame) + protocol::kFrameOverhead == size);
    Check(protocol::ParseTransitFrame(frame, size).has_value());
  }
  void Progress(const char* text) override { Check(text[0] == 'F' || text[0] == 'N'); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  broker::PartialFrame partial;
  Sink sink;
  for (const auto& chunk : fuzz::SplitInput(data, size)) {
    if (chunk.size == 0) continue;
    if ((chunk.size == 8 || chunk.size == 12) && protocol::HasMagic(chunk.data, chunk.size)) {
      const auto packet = protocol::ParseDeviceIdPacket(chunk.data, chunk.size);
      Check(packet.has_value());
      const auto record = protocol::BuildContactRecord(*packet);
      const auto again = protocol::ParseDeviceIdPacket(record.data(), record.size());
      Check(again && again->device_id == packet->device_id && again->id_state == packet->id_state);
      continue;
    }
    broker::HandleDeviceBlock(partial, chunk.data, chunk.size, sink);
    Check(partial.Length() <= protocol::kMaxDeviceFrame);
  }
  return 0;
}
