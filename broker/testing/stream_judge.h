// Judges what the reader gave for a device's stream by the generator's record of what the device wrote,
// in this order where two clash: nothing delivered that was not written as one packet, then nothing lost,
// then nothing late.
// 1. Each frame forwarded is one frame packet the device wrote (an answer, one with a bad CRC, another
//    device's whole frame), at its place, at most once; never a stub, a stub and what follows, or a frame
//    inside an answer's payload. Each identification handled is one the device wrote as a packet, or the
//    device's identification bytes that end a read or that only a few stray bytes follow in it.
// 2. Every answer written whole whose pieces came with no pause of kWaitMs is forwarded, one with a bad
//    CRC too unless a packet of the device begins inside it; every identification written as a packet is
//    handled.
// 3. Each goes within kLateMs of the read that brought its last byte, unless bytes before it that are no
//    whole packet may still begin a frame of the device that covers it: then by the moment the last such
//    start is ruled out (its declared span, with 8 or 12 bytes more where the device's identification
//    begins inside it, all in), or at the first give-up after it, whichever is first, plus kLateMs. A
//    keep-alive that ends a read, or is followed in it only by up to 4 stray bytes (CR LF, "OK\r\n"), goes
//    when that read comes.
// The bounds come from the record and the bytes alone. Where the bytes cannot tell, an excuse is named and
// counted (see the kinds below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "broker/testing/stream_play.h"
#include "emulator/device/sample_stream.h"

namespace tarv::broker::testing {

inline constexpr std::int64_t kLateMs = 100;
// The longest a frame of the device still coming may wait after the last read.
inline constexpr std::int64_t kWaitMs = 3000;

// What was wrong, by kind.
inline constexpr const char* kAnswerLost = "answer lost";
inline constexpr const char* kInnerFrame = "inner frame forwarded";
inline constexpr const char* kStubForwarded = "stub forwarded";
inline constexpr const char* kNotSent = "frame not written as one";
inline constexpr const char* kAnswerLate = "answer late";
inline constexpr const char* kIdLost = "identification lost";
inline constexpr const char* kIdNotSent = "identification not written as one";
inline constexpr const char* kIdLate = "identification late";
inline constexpr const char* kLeftWaiting = "bytes left waiting";

// Where the bytes cannot tell what the device wrote.
// A read that is exactly one packet's shape (a frame of its declared length, an identification, a ping
// answer) but cut from a longer packet was taken as that packet; the packet it was cut from went lost.
inline constexpr const char* kReadAlone = "read alone taken as a packet";
// A frame with a bad CRC went lost: a packet of the device begins inside it (its identification, a frame of
// it that checks, or a frame start of it whose span reaches past its end), so it may be a stub with packets
// after it.
inline constexpr const char* kBadHoldsOwn = "bad CRC holding the device's packet";
// A 12-byte identification whose read ended in its last four bytes was handled as 8 bytes at once.
inline constexpr const char* kSerialCut = "identification cut in its serial";
// A packet of the device that the bytes of a stub, of stray bytes, of a frame with a bad CRC or of a lost
// answer hold was taken (a frame that checks, or one that nothing of the device begins inside, as a frame
// with a bad CRC): nothing tells it from one written after them. A frame with a bad CRC that it covered
// went with it.
inline constexpr const char* kLooseBytes = "packet inside bytes that are no packet";
// A stub whose declared span the bytes after it fill with nothing of the device beginning inside (no
// identification of it, no frame of it that checks) went as a frame with a bad CRC, as one the device
// wrote whole would; what it covered went with it.
inline constexpr const char* kStubAsBadFrame = "stub filled by bytes that are no packet of the device";
// A stub and the bytes after it, to its declared length, checked: the bytes are a frame; what it covered
// went with it.
inline constexpr const char* kStubChecks = "stub that checks with the bytes after it";
// An answer's own bytes, to the span its header declares, checked though something was written inside it
// (a keep-alive): one time in 65536 the bytes are that frame; what it covered went with it.
inline constexpr const char* kChecksByChance = "answer's bytes that check with what was written inside";
// Stray bytes behind an 8-byte keep-alive that are the serial of the 12-byte one the session registered
// with: the bytes are that 12-byte one.
inline constexpr const char* kStrayAsSerial = "stray bytes that read as a keep-alive's serial";
// The device's identification bytes inside an answer's payload ended a read (or only up to 4 bytes that
// are no packet followed them in it) and were handled at once, as a keep-alive there is.
inline constexpr const char* kIdEndsRead = "identification bytes in a payload ending a read";
// Not excuses but the rule: a packet a pause of kWaitMs or more cut, lost.
inline constexpr const char* kPaused = "packet cut by a pause";

struct Judgement {
  std::vector<std::string> faults;  // what was wrong, each with where
  std::map<std::string, std::size_t> fault_counts;
  std::map<std::string, std::size_t> excuses;
  std::size_t answers = 0;          // answers that had to be forwarded
  std::size_t identifications = 0;  // identifications that had to be handled
  std::int64_t worst_late = 0;      // ms past the last byte's read of the latest late answer
  bool Ok() const { return faults.empty(); }
  // The judgement and the stream's layout, for a failure message.
  std::string Text(const emu::SampleStream& s, const std::vector<emu::SampleRead>& reads) const;
};

Judgement Judge(const emu::SampleStream& s, const std::vector<emu::SampleRead>& reads, const Played& played);

// Adds one judgement's counts to a tally.
void Tally(Judgement& sum, const Judgement& one);

}  // namespace tarv::broker::testing
