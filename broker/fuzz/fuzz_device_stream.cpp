// Device port stream: what a device sends, drawn from the input as devices and links make it (answers of
// any payload, bad CRCs, stubs and the next answer, keep-alives anywhere, ping answers, stray bytes, other
// devices' frames), in the reads and at the times the input says. What the reader gives must be sound, and
// judged by the generator's record of what the device wrote it must be right.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broker/device_frames.h"
#include "broker/testing/stream_judge.h"
#include "broker/testing/stream_play.h"
#include "emulator/device/sample_stream.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whatever the reader gives is a frame or an identification in form.
void CheckSound(const broker::testing::Played& played) {
  for (const auto& o : played.outputs) {
    const auto& b = o.packet.bytes;
    if (o.packet.frame) {
      Check(b.size() >= protocol::kFrameOverhead && b.size() <= protocol::kMaxDeviceFrame);
      Check(protocol::IsDeviceFrameStart(b.data(), b.size()));
      Check(protocol::FramePayloadLength(b.data()) + protocol::kFrameOverhead == b.size());
      Check(protocol::ParseTransitFrame(b.data(), b.size()).has_value());
    } else {
      Check(protocol::ParseDeviceIdPacket(b.data(), b.size()).has_value());
    }
  }
  for (const auto& text : played.progress) Check(text[0] == 'F' || text[0] == 'N');
  for (const auto& d : played.drops) Check(d.count > 0);
  Check(played.settled);
  Check(played.most_pending <= 2 * protocol::kMaxDeviceFrame + protocol::kMaxReadBlock + 12);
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
  const std::vector<emu::SampleRead> reads = emu::SampleReads(below, s);
  broker::DeviceStream reader;
  reader.Identify(s.device_id, s.serial);
  const broker::testing::Played played = broker::testing::PlayStream(reader, s.bytes, reads);
  CheckSound(played);
  Check(broker::testing::Judge(s, reads, played).Ok());
  return 0;
}
