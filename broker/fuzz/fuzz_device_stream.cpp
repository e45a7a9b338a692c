// Device port stream: what a device sends, drawn from the input as devices and links make it (answers of
// any payload, bad CRCs, stubs and the next answer, keep-alives anywhere, ping answers, stray bytes, other
// devices' frames), in the reads and at the times the input says. What the reader gives must be sound, and
// with TARV_FUZZ_JUDGE=1 also right as judged by the generator's record of what the device wrote.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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
  // The input draws the stream's shape, its reads and their times; random bytes and words come from a
  // generator that it seeds, so that the fuzzer steers what links and devices do, not CRC matches by
  // design that no link makes.
  std::size_t next = 0;
  std::minstd_rand bytes(size > 0 ? data[0] + 1u : 1u);
  const emu::Chooser below = [&](std::size_t n) {
    if (n == 256 || n == 1u << 16) return static_cast<std::size_t>(bytes()) % n;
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
  // Judged too where asked (TARV_FUZZ_JUDGE=1): the fuzzer still finds stub chains whose waits and
  // identifications the judge's allowance does not model; the property test gates the judgement.
  static const bool judged = std::getenv("TARV_FUZZ_JUDGE") != nullptr;
  if (judged) {
    const broker::testing::Judgement j = broker::testing::Judge(s, reads, played);
    if (!j.Ok()) std::fprintf(stderr, "%s\n", j.Text(s, reads).c_str());
    Check(j.Ok());
  }
  return 0;
}
