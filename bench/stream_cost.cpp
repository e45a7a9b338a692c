// stream-cost-bench: one case of a device's stream read over and over by the broker's reader, for callgrind
// to count the instructions it costs a frame (bench/stream_cost.sh).
//   stream-cost-bench CASE PAYLOAD ROUNDS
// CASE: alone (a frame alone in its read), alone32 (the same for DeviceId 32 and a payload of spaces), alone0
// (DeviceId 0 and zeros), walk (four frames in one read), keepalive (a keep-alive and a frame in one read),
// badcrc (a frame with a bad CRC in three reads), badkeep (the same, its payload the device's keep-alive over
// and over), slow (a frame a byte a read), headers (a frame start whose payload is the device's frame
// starts, each declaring the most, in reads of 64 bytes), starts (a frame whose payload is the device's frame
// starts, each declaring a frame that ends 20 bytes before the frame's end and followed by a keep-alive, a
// byte a read), startsbad (the same with a bad CRC, in one read), startsapart (the same, each start's frame
// ending a byte before the one before it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "broker/device_frames.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace {

using namespace tarv;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t kId = 0x12345678;

struct Sink : broker::DeviceFrameSink {
  std::size_t frames = 0;
  void Forward(const std::uint8_t*, std::size_t, broker::FrameOrigin) override { ++frames; }
  void Progress(const char*) override {}
  bool Identified(const std::uint8_t*, std::size_t) override { return true; }
  void Dropped(std::size_t, bool) override {}
};

Bytes Frame(const Bytes& payload) {
  protocol::TransitFrame f;
  f.slot = 1;
  f.device_id = kId;
  f.port = 3;
  f.baud_index = 2;
  f.payload = payload;
  return protocol::BuildTransitFrame(f);
}

Bytes KeepAlive() { return protocol::BuildDeviceIdPacket({0, kId, 0, false}); }

Bytes Random(std::size_t n) {
  Bytes b(n);
  unsigned x = 12345;
  for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return b;
}

// The reads of one round, and how many frames it holds.
std::vector<Bytes> Round(const std::string& name, std::size_t payload, std::size_t& frames) {
  const Bytes frame = Frame(Random(payload));
  const auto in = [](const Bytes& b, std::size_t pieces) {
    std::vector<Bytes> reads;
    for (std::size_t i = 0; i < pieces; ++i)
      reads.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(b.size() * i / pieces),
                         b.begin() + static_cast<std::ptrdiff_t>(b.size() * (i + 1) / pieces));
    return reads;
  };
  frames = 1;
  if (name == "alone") return {frame};
  if (name == "alone32" || name == "alone0") {
    kId = name == "alone32" ? 32 : 0;
    return {Frame(Bytes(payload, name == "alone32" ? ' ' : 0))};
  }
  if (name == "walk") {
    frames = 4;
    Bytes read;
    for (int i = 0; i < 4; ++i) read.insert(read.end(), frame.begin(), frame.end());
    return {read};
  }
  if (name == "keepalive") {
    Bytes read = KeepAlive();
    read.insert(read.end(), frame.begin(), frame.end());
    return {read};
  }
  if (name == "badcrc") {
    Bytes bad = frame;
    bad.back() ^= 0xFF;
    return in(bad, 3);
  }
  if (name == "badkeep") {
    Bytes body;
    while (body.size() + 8 <= payload) {
      const Bytes k = KeepAlive();
      body.insert(body.end(), k.begin(), k.end());
    }
    body.resize(payload, ' ');
    Bytes bad = Frame(body);
    bad.back() ^= 0xFF;
    return in(bad, 3);
  }
  if (name == "slow") return in(frame, frame.size());
  if (name == "starts" || name == "startsbad" || name == "startsapart") {
    const std::size_t size = payload + protocol::kFrameOverhead;
    Bytes body;
    for (std::size_t n = 0; body.size() + 20 + 20 + n <= payload; ++n) {
      Bytes start = Frame({});
      const std::size_t at = body.size() + 10;  // where this start begins in the frame
      const std::size_t declared = size - 20 - at - protocol::kFrameOverhead - (name == "startsapart" ? n : 0);
      start[6] = static_cast<std::uint8_t>(declared);
      start[7] = static_cast<std::uint8_t>(declared >> 8);
      const Bytes k = KeepAlive();
      body.insert(body.end(), start.begin(), start.end());
      body.insert(body.end(), k.begin(), k.end());
    }
    body.resize(payload, ' ');
    Bytes outer = Frame(body);
    if (name == "starts") return in(outer, outer.size());
    outer.back() ^= 0xFF;
    return {outer};
  }
  if (name == "headers") {
    Bytes body;
    while (body.size() + 12 <= payload) {
      Bytes start = Frame({});
      start[6] = 0xFF;
      start[7] = 0x07;
      body.insert(body.end(), start.begin(), start.end());
    }
    body.resize(payload, 0);
    const Bytes outer = Frame(body);
    return in(outer, (outer.size() + 63) / 64);
  }
  std::fprintf(stderr, "stream-cost-bench: no case %s\n", name.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: stream-cost-bench CASE PAYLOAD ROUNDS\n");
    return 2;
  }
  std::size_t frames = 0;
  const std::vector<Bytes> reads = Round(argv[1], std::strtoul(argv[2], nullptr, 10), frames);  // sets kId
  const unsigned long rounds = std::strtoul(argv[3], nullptr, 10);
  broker::DeviceStream stream;
  stream.Identify(kId, std::nullopt);
  Sink sink;
  broker::Tick now = 0;
  for (unsigned long r = 0; r < rounds; ++r) {
    for (const auto& read : reads) stream.Feed(read.data(), read.size(), now++, sink);
    stream.Expire(now + broker::kPartWaitMs, sink);
    now += broker::kPartWaitMs;
  }
  std::printf("%zu frames in %lu rounds of %zu\n", sink.frames, rounds, frames);
  return 0;
}
