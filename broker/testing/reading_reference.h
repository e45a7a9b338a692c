// The device stream's rules (broker/device_frames.h) read over a whole stream at once, plainly and slowly:
// what the broker's reader must give, read by read, however TCP cuts the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::broker::testing {

using protocol::Bytes;

// One packet taken: a frame forwarded or an identification handled.
struct Taken {
  bool frame = false;
  Bytes bytes;
  bool operator==(const Taken&) const = default;
};

struct Reading {
  std::vector<Taken> packets;      // in the order taken
  std::vector<std::size_t> starts;  // where each began in the stream
  std::size_t dropped = 0;          // bytes that were no packet
};

// The stream of the device device_id, from a border on, all of it come.
Reading ReadWhole(const Bytes& stream, std::uint32_t device_id);

// Whether a read is exactly one packet: an identification, a ping answer or a frame of its declared size.
bool IsOnePacket(const Bytes& read);

// Where a reader, read by read, may read otherwise than the whole stream: a read that is exactly one packet
// where the whole stream reads otherwise (or the other way round), and a cut inside a 12-byte
// identification's last four bytes.
struct CutKinds {
  bool alone = false;
  bool inside_identification = false;
};
CutKinds KindsOf(const Bytes& stream, const Reading& whole, const std::vector<Bytes>& reads);

// Whether the reading gives what the device device_id sent: its frames with a good CRC and its
// identifications, in order.
bool ReadsWhatWasSent(const Reading& whole, std::uint32_t device_id, const std::vector<Bytes>& frames,
                      const std::vector<Bytes>& ids);

// Whether the reading took a packet that the device did not send: a false start or a spliced frame whose
// CRC happens to check, or bytes of a broken-off answer and the next that happen to be an identification.
bool TookWhatWasNotSent(const Reading& whole, const std::vector<Bytes>& frames, const std::vector<Bytes>& ids);

// "F<size>" or "I<size>" for each packet, for failure messages.
std::string Describe(const std::vector<Taken>& packets);

}  // namespace tarv::broker::testing
