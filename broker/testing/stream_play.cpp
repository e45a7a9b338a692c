/*
 * Collects, through a Recorder, what a reader hands its sink into a shared Played, and formats
 * taken packets and drops for failure messages.
 */
#include "broker/testing/stream_play.h"

namespace tarv::broker::testing {

void Recorder::Forward(const std::uint8_t* frame, std::size_t size, FrameOrigin) {
  // Frames are kept with frame set to true and stamped with the sink's now and fed, which
  // PlayStream sets before each Feed or Expire.
  played_.outputs.push_back({{true, Bytes(frame, frame + size)}, now, fed});
}

void Recorder::Progress(const char* text) { played_.progress.emplace_back(text); }

bool Recorder::Identified(const std::uint8_t* packet, std::size_t size) {
  played_.outputs.push_back({{false, Bytes(packet, packet + size)}, now, fed});
  // Every identification is reported back as accepted.
  return true;
}

void Recorder::Dropped(std::size_t count, bool part) { played_.drops.push_back({count, part}); }

std::string Describe(const std::vector<Taken>& packets) {
  std::string text;
  // A 12-byte frame and then a 9-byte identification give " F12 I9".
  for (const auto& p : packets) text += (p.frame ? " F" : " I") + std::to_string(p.bytes.size());
  return text;
}

// substr(1) drops the space Describe puts before each packet.
std::ostream& operator<<(std::ostream& out, const Taken& packet) { return out << Describe({packet}).substr(1); }

std::ostream& operator<<(std::ostream& out, const Drop& drop) {
  return out << (drop.part ? "part l=" : "l=") << drop.count;
}

}  // namespace tarv::broker::testing
