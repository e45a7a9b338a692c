// The device stream's rules (broker/device_frames.h) stated plainly and slowly: every decision looks again
// at all the bytes that have come by then, with nothing indexed or remembered; what the broker's reader must
// give for the same reads at the same times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::broker::testing {

using protocol::Bytes;

// One read of a device connection and when it came, in ms.
struct TimedRead {
  Bytes bytes;
  std::int64_t at = 0;
};

// One packet taken: a frame forwarded or an identification handled.
struct Taken {
  bool frame = false;
  Bytes bytes;
  bool operator==(const Taken&) const = default;
};

// One report of dropped bytes; part: they began a frame of the device whose rest never came.
struct Drop {
  std::size_t count = 0;
  bool part = false;
  bool operator==(const Drop&) const = default;
};

struct Reading {
  std::vector<Taken> packets;       // in the order taken
  std::vector<std::size_t> starts;  // where each began in the stream (identifications taken alone: where the
                                    // read began)
  std::vector<Drop> drops;
  std::size_t give_ups = 0;         // give-ups before a read that found bytes waiting
  std::size_t Dropped() const;
};

// The reads of the device device_id (serial: the FactorySerial of its 12-byte identification), and then
// the time going on until nothing waits.
Reading ReadTimed(const std::vector<TimedRead>& reads, std::uint32_t device_id, std::optional<std::uint32_t> serial);

// The stream in one read.
Reading ReadWhole(const Bytes& stream, std::uint32_t device_id, std::optional<std::uint32_t> serial);

// Whether a read is exactly one packet: an identification, a ping answer or a frame of its declared size.
bool IsOnePacket(const Bytes& read);

// Where reads may read otherwise than the whole stream in one read, as the rules name them: a read that is
// one packet where the whole stream reads otherwise, or that goes before the bytes that wait; a cut inside a 12-byte identification's last four
// bytes; a frame of the device all in at a read's end that does not yet tell a packet of the device
// beginning in its last bytes; a cut after a whole frame of the device that checks inside a frame that
// checks; a cut inside another device's frame; and a give-up that found bytes waiting.
struct CutKinds {
  bool alone = false;
  bool inside_identification = false;
  bool untold = false;
  bool nested = false;
  bool foreign = false;
  bool give_up = false;
  bool Any() const { return alone || inside_identification || untold || nested || foreign || give_up; }
};
CutKinds KindsOf(const Bytes& stream, std::uint32_t device_id, const Reading& whole, const std::vector<TimedRead>& reads,
                 const Reading& timed);

// The frames and the identifications taken, each in order.
std::vector<Bytes> FramesOf(const Reading& r);
std::vector<Bytes> IdsOf(const Reading& r);

// Whether the reading gives what the device device_id sent: its frames with a good CRC and its
// identifications, in order.
bool ReadsWhatWasSent(const Reading& whole, std::uint32_t device_id, const std::vector<Bytes>& frames,
                      const std::vector<Bytes>& ids);

// Whether the reading took a packet that the device did not send: a false start or a spliced frame whose
// CRC happens to check, or bytes of a broken-off answer and the next that happen to be an identification.
bool TookWhatWasNotSent(const Reading& whole, const std::vector<Bytes>& frames, const std::vector<Bytes>& ids);

// "F<size>" or "I<size>" for each packet, for failure messages.
std::string Describe(const std::vector<Taken>& packets);
std::ostream& operator<<(std::ostream& out, const Taken& packet);
std::ostream& operator<<(std::ostream& out, const Drop& drop);

}  // namespace tarv::broker::testing
