#include "broker/device_frames.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/bytes.h"
#include "protocol/crc16.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::FramePayloadLength;
using protocol::HasValidCrc;
using protocol::IsFrameClass;
using protocol::kFrameOverhead;

namespace {

constexpr std::size_t kShortId = 8;
constexpr std::size_t kLongId = 12;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Bytes from its start after which a packet of this device is indexed.
constexpr std::size_t kTell = 8;
// The most stray bytes behind a keep-alive that ends a read: CR LF, a modem's "OK" and CR LF.
constexpr std::size_t kStrayTail = 4;

enum Verdicts { kUnknown = 0, kChecks = 1, kSpliced = 2, kBad = 3 };

using Id = std::array<std::uint8_t, 4>;

// Whether something holds; Unknown while the bytes that tell have not all come.
enum class Tri { No, Yes, Unknown };

Tri Either(Tri a, Tri b) {
  if (a == Tri::Yes || b == Tri::Yes) return Tri::Yes;
  return a == Tri::Unknown || b == Tri::Unknown ? Tri::Unknown : Tri::No;
}

// Whether b begins with the n bytes of want.
Tri Matches(const std::uint8_t* b, std::size_t len, const std::uint8_t* want, std::size_t n) {
  const std::size_t have = len < n ? len : n;
  for (std::size_t i = 0; i < have; ++i)
    if (b[i] != want[i]) return Tri::No;
  return have == n ? Tri::Yes : Tri::Unknown;
}

template <std::size_t N>
Tri Matches(const std::uint8_t* b, std::size_t len, const char (&text)[N]) {
  return Matches(b, len, reinterpret_cast<const std::uint8_t*>(text), N - 1);
}

Tri IdAfter(const Id& id, const std::uint8_t* b, std::size_t len, std::size_t at) {
  return len <= at ? Tri::Unknown : Matches(b + at, len - at, id.data(), 4);
}

// An identification with this DeviceId.
Tri OwnIdAt(const Id& id, const std::uint8_t* b, std::size_t len) {
  const Tri magic = Matches(b, len, "Qor");
  return magic == Tri::Yes ? IdAfter(id, b, len, 4) : magic;
}

// A frame header that names this device.
Tri OwnHeaderAt(const Id& id, const std::uint8_t* b, std::size_t len) {
  if (len < 2) return Tri::Unknown;
  return IsFrameClass(b[1]) ? IdAfter(id, b, len, 2) : Tri::No;
}

Tri PingAt(const std::uint8_t* b, std::size_t len) { return Either(Matches(b, len, "TRUE"), Matches(b, len, "FALSE")); }

// Whether a packet of this device begins at b.
Tri BeginsAt(const Id& id, const std::uint8_t* b, std::size_t len) {
  if (len == 0) return Tri::Unknown;
  return Either(Either(OwnIdAt(id, b, len), OwnHeaderAt(id, b, len)), PingAt(b, len));
}

// A frame start: class "A" or "B", a payload of at most 2047 bytes and BaudIndex below 7; its size, kNone
// when none begins at b, or 0 while the bytes that tell have not all come.
std::size_t FrameAt(const std::uint8_t* b, std::size_t len) {
  if (len > 1 && !IsFrameClass(b[1])) return kNone;
  if (len > 7 && FramePayloadLength(b) > protocol::kMaxDevicePayload) return kNone;
  if (len > 9 && b[9] >= protocol::kBaudIndexCount) return kNone;
  if (len < protocol::kFrameHeader) return 0;
  return FramePayloadLength(b) + kFrameOverhead;
}

// The size of the frame of this device's header at b when it is all in, else kNone.
std::size_t WholeFrameAt(const std::uint8_t* b, std::size_t len) {
  const std::size_t size = FrameAt(b, len);
  return size == 0 || size > len ? kNone : size;
}

// Whether a byte is one that text and padding often hold.
bool Common(std::uint8_t b) { return b == 0 || b == 0xFF || b == '\r' || b == '\n' || (b >= ' ' && b < 0x7F); }

// Calls hit(h) for each h in [h, to] where the DeviceId's first two bytes stand as a packet of the device has
// them: after a frame class byte, or two bytes after the "r" of "Qor", until hit returns true. Reads d[h - 2]
// to d[to + 3]. It looks
// for the DeviceId's byte key (one seldom in text and padding) while that is seldom there, then at every
// byte alike, so that no DeviceId and no bytes round it cost more than a few instructions a byte.
template <typename Hit>
void ForEachIdLead(const std::uint8_t* d, std::size_t h, std::size_t to, const Id& id, std::size_t key, Hit&& hit) {
  const auto lead = [&](std::size_t at) {
    return d[at] == id[0] && d[at + 1] == id[1] && (IsFrameClass(d[at - 1]) || d[at - 2] == 'r');
  };
  for (std::size_t hits = 0, begin = h; h <= to && hits <= (h - begin) / 32 + 8; ++hits) {
    const void* found = std::memchr(d + h + key, id[key], to - h + 1);
    if (!found) return;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - d) - key;
    if (lead(at) && hit(at)) return;
    h = at + 1;
  }
#if defined(__SSE2__)
  const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at)); };
  const __m128i first = _mm_set1_epi8(static_cast<char>(id[0])), second = _mm_set1_epi8(static_cast<char>(id[1]));
  const __m128i a = _mm_set1_epi8(0x41), b = _mm_set1_epi8(0x42), r = _mm_set1_epi8('r');
  for (; h + 15 <= to; h += 16) {
    const __m128i before = load(h - 1);
    const __m128i leads = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before, a), _mm_cmpeq_epi8(before, b)),
                                       _mm_cmpeq_epi8(load(h - 2), r));
    const __m128i ids = _mm_and_si128(_mm_cmpeq_epi8(load(h), first), _mm_cmpeq_epi8(load(h + 1), second));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(leads, ids))); mask != 0; mask &= mask - 1)
      if (hit(h + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
  }
#endif
  for (; h <= to; ++h)
    if (lead(h) && hit(h)) return;
}

// Whether the wait at b is for the rest of a frame.
bool WaitsForFrame(const Id& id, const std::uint8_t* b, std::size_t len, bool border) {
  if (OwnHeaderAt(id, b, len) == Tri::No) return false;
  return border ? FrameAt(b, len) != kNone : len > 1;
}


// A packet of this device, whole or in part, at b: an identification or a frame header.
Tri OwnPacketAt(const Id& id, const std::uint8_t* b, std::size_t len) {
  return Either(OwnIdAt(id, b, len), OwnHeaderAt(id, b, len));
}

}  // namespace

std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size) {
  if (size < kShortId || Matches(data, size, "Qor") != Tri::Yes) return 0;
  if (size < kLongId) return kShortId;
  if (size == kLongId) return kLongId;
  // Stray bytes after a short one, when a packet may begin among them.
  Id id;
  std::memcpy(id.data(), data + 4, 4);
  for (std::size_t x = kShortId; x < kLongId; ++x)
    if (BeginsAt(id, data + x, size - x) != Tri::No) return kShortId;
  return kLongId;
}

bool IsIdentificationStart(const std::uint8_t* data, std::size_t size) {
  return size > 0 && size < kShortId && Matches(data, size, "Qor") != Tri::No;
}

void DeviceStream::Identify(std::uint32_t device_id, std::optional<std::uint32_t> serial) {
  protocol::PutU32(id_.data(), device_id);
  key_ = 0;
  while (key_ < 3 && Common(id_[key_])) ++key_;
  serial_.reset();
  if (serial) {
    serial_.emplace();
    protocol::PutU32(serial_->data(), *serial);
  }
}

void DeviceStream::AwaitSerial(const std::uint8_t* identification) {
  cut_id_.emplace();
  std::copy(identification, identification + kShortId, cut_id_->begin());
}

DeviceStream::Step DeviceStream::SerialRest(bool final) {
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  // Four bytes alone end where they end; with more behind them, no packet may begin among them.
  for (std::size_t x = 0; x < std::min<std::size_t>(end, 4); ++x) {
    const Tri at = BeginsAt(id_, d + x, end - x);
    if (at == Tri::Yes || (at == Tri::Unknown && end > 4)) return {Kind::Stray};
  }
  if (end < 4) return final ? Step{Kind::Stray} : Step{Kind::Wait};
  return end == 4 && PingAt(d, end) == Tri::Yes ? Step{Kind::Stray} : Step{Kind::Serial, 4};
}

std::size_t DeviceStream::IdLength(const std::uint8_t* b, std::size_t len) const {
  return len >= kLongId && serial_ && std::memcmp(b + kShortId, serial_->data(), 4) == 0 ? kLongId : kShortId;
}

void DeviceStream::Index() {
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  if (end < kTell || indexed_ - gone_ > end - kTell) return;
  const std::size_t last = end - kTell;  // the last position that is indexed now
  const std::size_t first_new = own_.size();
  // The DeviceId stands 2 bytes after a header's start and 4 after an identification's.
  const std::size_t indexed = indexed_ - gone_;  // the first position not indexed yet
  const std::size_t from = indexed + 2;
  ForEachIdLead(d, from, last + 4, id_, key_, [&](std::size_t h) {
    if (std::memcmp(d + h, id_.data(), 4) != 0) return false;
    if (h >= indexed + 4 && h - 4 <= last && Matches(d + h - 4, 3, "Qor") == Tri::Yes) own_.push_back({gone_ + h - 4, false});
    if (h - 2 <= last && IsFrameClass(d[h - 1])) own_.push_back({gone_ + h - 2, true});
    return false;
  });
  const auto by_at = [](const Own& a, const Own& b) { return a.at < b.at; };
  const auto first = own_.begin() + static_cast<std::ptrdiff_t>(first_new);
  if (!std::is_sorted(first, own_.end(), by_at)) std::sort(first, own_.end(), by_at);
  indexed_ = gone_ + last + 1;
}

std::vector<DeviceStream::Own>::iterator DeviceStream::OwnAt(std::size_t at) {
  return std::lower_bound(own_.begin() + static_cast<std::ptrdiff_t>(first_own_), own_.end(), gone_ + at,
                          [](const Own& e, std::size_t a) { return e.at < a; });
}

bool DeviceStream::RunHolds(std::size_t p) const {
  const std::size_t at = start_ + p;
  return !crc_.empty() && at >= crc_from_ && at < crc_from_ + crc_.size();
}

void DeviceStream::RunFrom(std::size_t p) {
  const std::size_t at = start_ + p;
  if (RunHolds(p)) return;
  ++run_;
  crc_.assign(1, protocol::kCrc16Init);
  crc_from_ = at;
}

std::uint16_t DeviceStream::Register(std::size_t k) {
  const std::size_t at = start_ + k - crc_from_;
  if (at >= crc_.size()) {
    const std::size_t from = crc_.size() - 1;
    crc_.resize(at + 1);
    protocol::Crc16Run(crc_[from], held_.data() + crc_from_ + from, at - from, crc_.data() + from + 1);
  }
  return crc_[at];
}

std::uint16_t DeviceStream::SpanCrc(std::size_t a, std::size_t b) {
  return protocol::Crc16Rebase(protocol::kCrc16Init, Register(a), Register(b), b - a);
}

int DeviceStream::Verdict(Own& e, std::size_t size, bool final) {
  if (e.verdict != kUnknown) return e.verdict;
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  const std::size_t p = Pos(e);
  // From the running registers where they hold it, so that frames inside one another cost no second walk.
  if (RunHolds(p) ? SpanCrc(p, p + size) == 0 : HasValidCrc(d + p, size)) return e.verdict = kChecks;
  // Each identification inside, taken out: the frame checks when the bytes from its start to the
  // identification and those from after it to its end, L further on, end at 0. From the registers, that is
  // when the identification's own bytes, carried to the frame's end, move the register as the frame's span
  // of size + L does; frames that end alike share those moves.
  RunFrom(p);
  const std::size_t ends_at = gone_ + p + size;
  const bool shared = ends_at == moves_.end && moves_.run == run_;
  if (!shared && ends_at == last_end_ && p + size + (serial_ ? kLongId : kShortId) <= end) ShareMoves(p, size);
  last_end_ = ends_at;
  bool waiting = false;
  // The 12-byte form first: where its serial's bytes follow, an 8-byte one may check too only by chance.
  for (const std::size_t length : {kLongId, kShortId}) {
    if (length == kLongId && !serial_) continue;
    const std::size_t last = p + size + length;
    std::optional<std::uint16_t> moved;
    if (last <= end) moved = protocol::Crc16Rebase(protocol::kCrc16Init, Register(p), Register(last), size);
    if (ends_at == moves_.end && moves_.run == run_) {
      if (const auto f = moves_.at.find(*moved | (length == kLongId) << 16); f != moves_.at.end())
        for (const std::size_t at : f->second)
          if (at > gone_ + p) return Spliced(e, at - gone_ - p, length);
      continue;
    }
    for (auto it = OwnAt(p + 1); it != own_.end() && Pos(*it) < p + size; ++it) {
      if (it->header || !MayBe(Pos(*it), length)) continue;
      if (!moved) {
        waiting = true;
        break;
      }
      const std::size_t q = Pos(*it);
      if (protocol::Crc16Rebase(Register(q), Register(q + length), *moved, p + size - q) == 0)
        return Spliced(e, q - p, length);
    }
  }
  // An identification may begin in its last bytes, not indexed yet.
  for (std::size_t q = std::max(indexed_ - gone_, p + 1); q < p + size && !waiting; ++q)
    waiting = OwnIdAt(id_, d + q, end - q) != Tri::No;
  if (waiting && !final) return kUnknown;
  return waiting ? kBad : (e.verdict = kBad);
}

bool DeviceStream::MayBe(std::size_t q, std::size_t length) const {
  // Eight bytes always: a keep-alive written into a frame may stand before bytes that read as the serial.
  if (length == kShortId) return true;
  return serial_ && Matches(Held() + q + kShortId, End() - q - kShortId, serial_->data(), 4) != Tri::No;
}

int DeviceStream::Spliced(Own& e, std::size_t inner, std::size_t length) {
  e.inner = inner;
  e.inner_size = length;
  return e.verdict = kSpliced;
}

void DeviceStream::ShareMoves(std::size_t p, std::size_t size) {
  moves_.at.clear();
  moves_.end = gone_ + p + size;
  moves_.run = run_;
  for (auto it = OwnAt(p + 1); it != own_.end() && Pos(*it) < p + size; ++it) {
    if (it->header) continue;
    const std::size_t q = Pos(*it);
    for (const std::size_t length : {kShortId, kLongId})
      if (MayBe(q, length)) {
        const std::uint16_t move = protocol::Crc16Rebase(Register(q), Register(q + length), 0, p + size - q);
        moves_.at[move | (length == kLongId) << 16].push_back(it->at);
      }
  }
}

DeviceStream::Inside DeviceStream::PacketInside(Own& e, std::size_t size, bool final, bool alone, std::size_t& at) {
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  const std::size_t p = Pos(e);
  for (auto it = OwnAt(std::max(e.settled, e.at + 1) - gone_); it != own_.end() && Pos(*it) < p + size; ++it) {
    const std::size_t q = Pos(*it);
    at = q;
    if (!it->header) return Inside::Yes;
    const std::size_t inner = FrameAt(d + q, end - q);
    if (inner == 0 && !final) return Inside::Maybe;
    if (inner != kNone && inner != 0) {
      // One that it cannot hold is a new frame; in a read alone, only once it checks.
      if (q + inner > p + size && !alone) return Inside::Yes;
      if (q + inner > end) {
        if (!final) return Inside::Maybe;
      } else {
        const int v = Verdict(*it, inner, final);
        if (v == kChecks || v == kSpliced) return Inside::Yes;
        if (v == kUnknown) return Inside::Maybe;
      }
    }
    e.settled = it->at + 1;  // where the search goes on, in stream positions
  }
  if (final || alone) return Inside::No;
  // The last bytes, not indexed yet, may begin one.
  for (std::size_t q = std::max(indexed_ - gone_, p + 1); q < p + size; ++q)
    if (OwnPacketAt(id_, d + q, end - q) != Tri::No) return Inside::Maybe;
  return Inside::No;
}

DeviceStream::Step DeviceStream::OwnFrame(std::size_t p, std::size_t size, bool final, bool alone) {
  if (p + size > End()) return final ? Step{Kind::Stub, size} : Step{Kind::Wait};
  Index();
  Own& self = *OwnAt(p);  // its own header
  // One that a keep-alive alone in its read broke into goes only where it checks, without it.
  if (interrupted_ && p == 0) return HasValidCrc(Held(), size) ? Step{Kind::Frame, size} : Step{Kind::Stub, size};
  // One with nothing of the device inside goes as it is, checking or not.
  std::size_t breaks = p + size;  // where a packet inside it begins
  const Inside inside = PacketInside(self, size, final, alone, breaks);
  if (inside == Inside::No) return {Kind::Frame, size};
  switch (Verdict(self, size, final)) {
    case kChecks:
      return {Kind::Frame, size};
    case kSpliced:
      return {Kind::Spliced, size, self.inner, self.inner_size};
    case kUnknown:
      return {Kind::Wait};
    default:
      // Broken off where that packet begins.
      return inside == Inside::Maybe ? Step{Kind::Wait} : Step{Kind::Stub, breaks - p};
  }
}

DeviceStream::Step DeviceStream::Decide(std::size_t p, bool final, bool alone) {
  const std::uint8_t* b = Held() + p;
  const std::size_t len = End() - p;
  const Step wait = final ? Step{Kind::Stray} : Step{Kind::Wait};
  if (const Tri magic = Matches(b, len, "Qor"); magic != Tri::No) {
    if (magic == Tri::Unknown) return wait;
    switch (IdAfter(id_, b, len, 4)) {
      case Tri::Yes:
        // The serial of a 12-byte one may still come.
        if (serial_ && !final && len < kLongId && Matches(b + kShortId, len - kShortId, serial_->data(), 4) == Tri::Unknown)
          return {Kind::Wait};
        return {Kind::Ident, IdLength(b, len)};
      case Tri::Unknown:
        return wait;
      default:
        return {Kind::Stray};
    }
  }
  const Tri truth = Matches(b, len, "TRUE");
  if (truth == Tri::Yes) return {Kind::Ping, 4};
  if (truth == Tri::Unknown) return wait;
  // "FALSE" is also the start of a frame for slot 70 of a device whose DeviceId begins "LSE".
  const Tri header = OwnHeaderAt(id_, b, len);
  switch (Matches(b, len, "FALSE")) {
    case Tri::Yes:
      if (header == Tri::No || (header == Tri::Unknown && final)) return {Kind::Ping, 5};
      if (header == Tri::Unknown) return {Kind::Wait};
      break;
    case Tri::Unknown:
      return wait;
    default:
      break;
  }
  if (len < 2) return wait;
  if (!IsFrameClass(b[1])) return {Kind::Stray};
  if (header == Tri::Unknown) return wait;
  if (header == Tri::No) {
    if (!border_) return {Kind::Stray};
    const std::size_t size = WholeFrameAt(b, len);
    return size != kNone && HasValidCrc(b, size) ? Step{Kind::Frame, size} : Step{Kind::Stray};
  }
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return {Kind::Stray};
  if (size == 0) return wait;
  return OwnFrame(p, size, final, alone);
}

DeviceStream::Step DeviceStream::Alone(const std::uint8_t* d, std::size_t end) const {
  if ((end == kShortId || end == kLongId) && Matches(d, end, "Qor") == Tri::Yes) return {Kind::Ident, IdLength(d, end)};
  if ((end == 4 && Matches(d, end, "TRUE") == Tri::Yes) || (end == 5 && Matches(d, end, "FALSE") == Tri::Yes))
    return {Kind::Ping, end};
  if (end >= kFrameOverhead && FrameAt(d, end) == end) {
    // A packet of this device told inside it: its DeviceId 2 bytes after a header's start or 4 after an
    // identification's, both past the frame's first byte.
    bool inside = false;
    ForEachIdLead(d, 3, end - 4, id_, key_, [&](std::size_t h) {
      inside = std::memcmp(d + h, id_.data(), 4) == 0 &&
               ((h - 2 <= end - kTell && IsFrameClass(d[h - 1])) ||
                (h >= 5 && h - 4 <= end - kTell && Matches(d + h - 4, 3, "Qor") == Tri::Yes));
      return inside;
    });
    if (!inside || HasValidCrc(d, end)) return {Kind::Frame, end};
  }
  return {Kind::Wait};
}

bool DeviceStream::OnlyTheFrontWaits() {
  Index();
  const auto first = OwnAt(1);
  if (first != own_.end()) return false;
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  for (std::size_t q = std::max<std::size_t>(indexed_ - gone_, 1); q < end; ++q)
    if (OwnPacketAt(id_, d + q, end - q) == Tri::Yes) return false;
  return true;
}

void DeviceStream::Drop(std::size_t count) {
  const std::size_t part = std::min(count, part_left_);
  part_ += part;
  part_left_ -= part;
  dropped_ += count - part;
}

void DeviceStream::ReportDropped(DeviceFrameSink& sink) {
  if (part_ > 0) sink.Dropped(part_, true);
  if (dropped_ > 0) sink.Dropped(dropped_, false);
  part_ = dropped_ = part_left_ = 0;
}

bool DeviceStream::Place(bool final, std::size_t read_start, DeviceFrameSink& sink) {
  Index();
  std::size_t p = 0;
  while (p < End()) {
    Step step{Kind::Stray};
    if (cut_id_) {
      step = SerialRest(final);
      if (step.kind == Kind::Stray) cut_id_.reset();
    }
    if (step.kind == Kind::Stray) step = Decide(p, final, alone_);
    if (step.kind == Kind::Wait) {
      if (WaitsForFrame(id_, Held() + p, End() - p, border_)) sink.Progress(p < read_start ? "Next part" : "First part");
      break;
    }
    const bool whole = alone_ && step.size == End();
    alone_ = interrupted_ = false;  // what held the front is decided
    if (step.kind == Kind::Stray || step.kind == Kind::Stub) {
      if (step.kind == Kind::Stub && part_left_ == 0) {
        // A broken-off frame: its bytes are told as one lost part.
        ReportDropped(sink);
        part_left_ = std::min(step.size, End() - p);
      }
      Drop(1);
      ++p;
      border_ = false;
      continue;
    }
    const FrameOrigin origin = whole                                  ? FrameOrigin::Whole
                               : p < read_start                      ? FrameOrigin::Collected
                                                                     : FrameOrigin::Walked;
    const std::size_t taken = Take(p, step, origin, sink);
    if (taken == 0) return false;
    p += taken;
    border_ = true;
  }
  Consume(p);
  return true;
}

bool DeviceStream::Tell(std::size_t at, std::size_t size, DeviceFrameSink& sink) {
  const auto it = OwnAt(at);
  if (it != own_.end() && Pos(*it) == at && !it->header) {
    if (it->told) return true;
    it->told = true;
  }
  return sink.Identified(Held() + at, size);
}

std::size_t DeviceStream::Take(std::size_t p, const Step& step, FrameOrigin origin, DeviceFrameSink& sink) {
  const std::uint8_t* at = Held() + p;
  ReportDropped(sink);
  if (origin == FrameOrigin::Collected && (step.kind == Kind::Frame || step.kind == Kind::Spliced))
    sink.Progress("Finish part");
  if (step.kind == Kind::Frame) {
    sink.Forward(at, step.size, origin);
  } else if (step.kind == Kind::Spliced) {
    std::vector<std::uint8_t> frame(at, at + step.inner);
    frame.insert(frame.end(), at + step.inner + step.inner_size, at + step.size + step.inner_size);
    sink.Forward(frame.data(), frame.size(), origin);
    if (!Tell(p + step.inner, step.inner_size, sink)) return 0;
    return step.size + step.inner_size;
  } else if (step.kind == Kind::Ident) {
    if (!Tell(p, step.size, sink)) return 0;
  } else if (step.kind == Kind::Serial) {
    std::copy(at, at + 4, cut_id_->begin() + kShortId);
    const auto packet = *cut_id_;
    cut_id_.reset();
    if (!sink.Identified(packet.data(), kLongId)) return 0;
  }
  return step.size;
}

bool DeviceStream::AnswerLastKeepAlive(std::size_t read_from, DeviceFrameSink& sink) {
  Index();
  if (own_.size() == first_own_ || own_.back().header || own_.back().told) return true;
  const std::uint8_t* d = Held();
  const std::size_t end = End();
  Own& last = own_.back();
  const std::size_t at = Pos(last);
  const std::size_t size = IdLength(d + at, end - at);
  if (last.at + size <= read_from || end - at - size > kStrayTail) return true;
  // Only a few bytes behind it, that begin nothing of this device.
  for (std::size_t q = at + size; q < end; ++q)
    if (OwnPacketAt(id_, d + q, end - q) == Tri::Yes) return true;
  last.told = true;
  return sink.Identified(d + at, size);
}

void DeviceStream::Consume(std::size_t count) {
  start_ += count;
  first_own_ = static_cast<std::size_t>(OwnAt(count) - own_.begin());
  gone_ += count;
  indexed_ = std::max(indexed_, gone_);
  if (first_own_ > own_.size() - first_own_) {
    own_.erase(own_.begin(), own_.begin() + static_cast<std::ptrdiff_t>(first_own_));
    first_own_ = 0;
  }
  // Bytes go from the front as they are decided; the room they leave is taken back once it is the larger part.
  if (start_ > held_.size() - start_) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start_));
    if (crc_from_ >= start_)
      crc_from_ -= start_;
    else
      crc_.clear();
    start_ = 0;
  }
}

void DeviceStream::Feed(const std::uint8_t* block, std::size_t length, Tick now, DeviceFrameSink& sink) {
  if (length == 0) return;
  if (Pending() > 0 && !cut_id_) {
    // A read that is one packet of this device while only the frame at the front waits: a keep-alive written
    // between two of its pieces, after which it goes on without it, then one only where it checks; or a new
    // answer behind a broken one. Behind more, such a read is read in turn, so that nothing overtakes.
    const bool ident = (length == kShortId || length == kLongId) && OwnIdAt(id_, block, length) == Tri::Yes &&
                       IdLength(block, length) == length && OnlyTheFrontWaits();
    const bool frame = !ident && length >= kFrameOverhead && FrameAt(block, length) == length &&
                       OwnHeaderAt(id_, block, length) == Tri::Yes && OnlyTheFrontWaits() && HasValidCrc(block, length);
    if (frame) {
      // The broken one is given up at once.
      if (!Place(true, Pending(), sink)) return Clear();
      ReportDropped(sink);
      Clear();
      return sink.Forward(block, length, FrameOrigin::Whole);
    }
    if (ident) {
      due_ = now + kPartWaitMs;
      if (OwnHeaderAt(id_, Held(), End()) != Tri::No) {
        const std::size_t size = FrameAt(Held(), End());
        interrupted_ = interrupted_ || size == 0 || (size != kNone && size > End());
      }
      if (!sink.Identified(block, length)) Clear();
      return;
    }
  }
  const std::size_t read_start = Pending();
  const std::size_t read_from = gone_ + read_start;  // where the read begins in the stream
  std::size_t taken = 0;
  if (read_start == 0 && !cut_id_) {
    const Step step = Alone(block, length);
    if (step.kind == Kind::Frame) sink.Forward(block, length, FrameOrigin::Whole);
    if (step.kind == Kind::Ident && !sink.Identified(block, step.size)) return Clear();
    taken = step.kind == Kind::Wait ? 0 : step.size;
    if (taken == length) return;
  }
  held_.insert(held_.end(), block + taken, block + length);
  alone_ = read_start == 0 && taken == 0 && FrameAt(block, length) == length;
  if (!Place(false, read_start, sink)) return Clear();
  if (Pending() > 0 && !AnswerLastKeepAlive(read_from, sink)) return Clear();
  if (Pending() == 0) {
    ReportDropped(sink);
    return Clear();
  }
  due_ = now + kPartWaitMs;
}

void DeviceStream::Expire(Tick now, DeviceFrameSink& sink) {
  if (Pending() == 0 || due_ > now) return;
  if (!Place(true, Pending(), sink)) return Clear();
  ReportDropped(sink);
  Clear();
}

void DeviceStream::Clear() {
  std::vector<std::uint8_t>().swap(held_);
  std::vector<std::uint16_t>().swap(crc_);
  start_ = 0;
  part_ = dropped_ = part_left_ = 0;
  border_ = true;
  alone_ = interrupted_ = false;
  cut_id_.reset();
  moves_.end = last_end_ = kNone;
  own_.clear();
  first_own_ = 0;
  gone_ = indexed_ = 0;
}

}  // namespace tarv::broker
