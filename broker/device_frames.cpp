#include "broker/device_frames.h"

#include <algorithm>
#include <cstring>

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
// Bytes from its start after which a packet of this device counts inside a frame.
constexpr std::size_t kTell = 8;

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

std::size_t DeviceStream::IdLength(const std::uint8_t* b, std::size_t len) const {
  return len >= kLongId && serial_ && std::memcmp(b + kShortId, serial_->data(), 4) == 0 ? kLongId : kShortId;
}

void DeviceStream::IndexTo(const std::uint8_t* d, std::size_t end) {
  if (end < kTell || indexed_ > end - kTell) return;
  const std::size_t last = end - kTell;  // the last position that can be told
  const std::size_t first_new = own_.size();
  // The DeviceId stands 2 bytes after a header's start and 4 after an identification's.
  ForEachIdLead(d, indexed_ + 2, last + 4, id_, key_, [&](std::size_t h) {
    if (std::memcmp(d + h, id_.data(), 4) != 0) return false;
    if (h >= indexed_ + 4 && h - 4 <= last && Matches(d + h - 4, 3, "Qor") == Tri::Yes) own_.push_back({h - 4, false});
    if (h - 2 <= last && IsFrameClass(d[h - 1])) own_.push_back({h - 2, true});
    return false;
  });
  const auto by_at = [](const Own& a, const Own& b) { return a.at < b.at; };
  const auto from = own_.begin() + static_cast<std::ptrdiff_t>(first_new);
  if (!std::is_sorted(from, own_.end(), by_at)) std::sort(from, own_.end(), by_at);
  indexed_ = last + 1;
}

std::vector<DeviceStream::Own>::iterator DeviceStream::OwnAfter(std::size_t from) {
  return std::upper_bound(own_.begin(), own_.end(), from, [](std::size_t at, const Own& e) { return at < e.at; });
}

int DeviceStream::Verdict(const std::uint8_t* d, Own& e, std::size_t end, bool final) {
  if (e.verdict != kUnknown) return e.verdict;
  const std::uint8_t* b = d + e.at;
  const std::size_t size = WholeFrameAt(b, end - e.at);
  if (HasValidCrc(b, size)) return e.verdict = kChecks;
  // Identifications in its last bytes are not all told until kTell bytes after its end have come.
  const bool told = end - e.at >= size + kTell;
  auto first = OwnAfter(e.at);
  auto last = first;
  while (last != own_.end() && last->at < e.at + size) ++last;
  if (std::none_of(first, last, [](const Own& o) { return !o.header; })) return told ? (e.verdict = kBad) : kBad;
  // The CRC register from the frame's start, and for each length the register that the bytes after the
  // identification must meet to end in a good CRC.
  std::vector<std::uint16_t> ahead(size + 1);
  protocol::Crc16Ahead(b, size, ahead.data());
  std::vector<std::uint16_t> back[2];
  const std::size_t lengths[2] = {kShortId, kLongId};
  for (int l = 0; l < 2; ++l) {
    const std::size_t n = size + lengths[l];
    if (end - e.at < n) continue;
    back[l].resize(n + 1);
    protocol::Crc16Back(b, n, back[l].data());
  }
  for (auto it = first; it != last; ++it) {
    if (it->header) continue;
    const std::size_t rel = it->at - e.at;
    for (int l = 0; l < 2; ++l) {
      if (back[l].empty()) {
        if (final) continue;
        return kUnknown;
      }
      if (ahead[rel] != back[l][rel + lengths[l]]) continue;
      e.inner = rel;
      e.inner_size = lengths[l];
      return e.verdict = kSpliced;
    }
  }
  return told && !back[1].empty() ? (e.verdict = kBad) : kBad;
}

DeviceStream::Step DeviceStream::OwnFrame(const std::uint8_t* d, std::size_t p, std::size_t size, std::size_t end) {
  IndexTo(d, end);
  const auto first = OwnAfter(p);
  if (p + size > end) {
    // Still coming: it gives way to a whole frame of this device that checks inside it.
    for (auto it = first; it != own_.end(); ++it)
      if (it->header && WholeFrameAt(d + it->at, end - it->at) != kNone) {
        const int v = Verdict(d, *it, end);
        if (v == kChecks || v == kSpliced) return {Kind::Stray};
      }
    return {Kind::Wait};
  }
  if (first == own_.end() || first->at >= p + size) return {Kind::Frame, size};
  Own& self = *std::prev(first);  // its own header, told since it is all in
  switch (Verdict(d, self, end)) {
    case kChecks:
      return {Kind::Frame, size};
    case kSpliced:
      return {Kind::Spliced, size, self.inner, self.inner_size};
    case kUnknown:
      return {Kind::Wait};
    default:
      break;
  }
  bool pending = false;
  for (auto it = first; it != own_.end() && it->at < p + size; ++it) {
    if (!it->header) return {Kind::Stray};
    const std::size_t inner = FrameAt(d + it->at, end - it->at);
    if (inner == kNone) continue;
    if (inner == 0 || it->at + inner > end) {
      pending = true;
      continue;
    }
    const int v = Verdict(d, *it, end);
    if (v == kChecks || v == kSpliced) return {Kind::Stray};
    pending = pending || v == kUnknown;
  }
  return pending ? Step{Kind::Wait} : Step{Kind::Frame, size};
}

DeviceStream::Step DeviceStream::Decide(const std::uint8_t* d, std::size_t p, std::size_t end, bool border) {
  const std::uint8_t* b = d + p;
  const std::size_t len = end - p;
  if (const Tri magic = Matches(b, len, "Qor"); magic != Tri::No) {
    if (magic == Tri::Unknown) return {Kind::Wait};
    switch (IdAfter(id_, b, len, 4)) {
      case Tri::Yes:
        return {Kind::Ident, IdLength(b, len)};
      case Tri::Unknown:
        return {Kind::Wait};
      default:
        return {Kind::Stray};
    }
  }
  const Tri truth = Matches(b, len, "TRUE");
  if (truth == Tri::Yes) return {Kind::Ping, 4};
  if (truth == Tri::Unknown) return {Kind::Wait};
  // "FALSE" is also the start of a frame for slot 70 of a device whose DeviceId begins "LSE".
  const Tri header = OwnHeaderAt(id_, b, len);
  switch (Matches(b, len, "FALSE")) {
    case Tri::Yes:
      if (header == Tri::No) return {Kind::Ping, 5};
      if (header == Tri::Unknown) return {Kind::Wait};
      break;
    case Tri::Unknown:
      return {Kind::Wait};
    default:
      break;
  }
  if (len < 2) return {Kind::Wait};
  if (!IsFrameClass(b[1])) return {Kind::Stray};
  if (header == Tri::Unknown) return {Kind::Wait};
  if (header == Tri::No) {
    if (!border) return {Kind::Stray};
    const std::size_t size = WholeFrameAt(b, len);
    return size != kNone && HasValidCrc(b, size) ? Step{Kind::Frame, size} : Step{Kind::Stray};
  }
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return {Kind::Stray};
  if (size == 0) return {Kind::Wait};
  return OwnFrame(d, p, size, end);
}

DeviceStream::Step DeviceStream::Alone(const std::uint8_t* d, std::size_t end) {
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

std::size_t DeviceStream::Place(const std::uint8_t* data, std::size_t size, std::size_t read_start, bool alone,
                                DeviceFrameSink& sink) {
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t* at = data + pos;
    Step step = alone && pos == 0 ? Alone(data, size) : Step{Kind::Wait};
    const bool whole = step.kind != Kind::Wait;
    if (!whole) step = Decide(data, pos, size, border_);
    if (step.kind == Kind::Wait) {
      if (WaitsForFrame(id_, at, size - pos, border_)) sink.Progress(pos < read_start ? "Next part" : "First part");
      return pos;
    }
    if (step.kind == Kind::Stray) {
      Drop(1);
      ++pos;
      border_ = false;
      continue;
    }
    const bool collected = pos < read_start;
    const FrameOrigin origin = whole ? FrameOrigin::Whole : collected ? FrameOrigin::Collected : FrameOrigin::Walked;
    const std::size_t taken = Take(at, step, origin, sink);
    if (taken == 0) return size + 1;
    pos += taken;
    border_ = true;
  }
  return pos;
}

std::size_t DeviceStream::Take(const std::uint8_t* at, const Step& step, FrameOrigin origin, DeviceFrameSink& sink) {
  ReportDropped(sink);
  if (origin == FrameOrigin::Collected && (step.kind == Kind::Frame || step.kind == Kind::Spliced))
    sink.Progress("Finish part");
  if (step.kind == Kind::Frame) {
    sink.Forward(at, step.size, origin);
  } else if (step.kind == Kind::Spliced) {
    std::vector<std::uint8_t> frame(at, at + step.inner);
    frame.insert(frame.end(), at + step.inner + step.inner_size, at + step.size + step.inner_size);
    sink.Forward(frame.data(), frame.size(), origin);
    if (!sink.Identified(at + step.inner, step.inner_size)) return 0;
    return step.size + step.inner_size;
  } else if (step.kind == Kind::Ident) {
    if (!sink.Identified(at, step.size)) return 0;
  }
  return step.size;
}

void DeviceStream::Forget(std::size_t count) {
  own_.erase(own_.begin(), std::lower_bound(own_.begin(), own_.end(), count,
                                            [](const Own& e, std::size_t at) { return e.at < at; }));
  for (auto& e : own_) e.at -= count;
  indexed_ = indexed_ > count ? indexed_ - count : 0;
}

void DeviceStream::Consume(std::size_t count) {
  start_ += count;
  Forget(count);
  // Bytes go from the front as they are decided; the room they leave is taken back once it is the larger part.
  if (start_ > held_.size() - start_) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
}

void DeviceStream::Feed(const std::uint8_t* block, std::size_t length, Tick now, DeviceFrameSink& sink) {
  if (length == 0) return;
  // An identification of its own while bytes wait: a keep-alive written between two pieces.
  if (Pending() > 0 && (length == kShortId || length == kLongId) && OwnIdAt(id_, block, length) == Tri::Yes &&
      IdLength(block, length) == length) {
    if (!sink.Identified(block, length)) Clear();
    return;
  }
  if (Pending() == 0) {
    const std::size_t placed = Place(block, length, 0, true, sink);
    if (placed > length) return Clear();
    if (placed == length) {
      ReportDropped(sink);
      own_.clear();
      indexed_ = 0;
      border_ = true;
      return;
    }
    held_.assign(block + placed, block + length);
    start_ = 0;
    Forget(placed);
  } else {
    const std::size_t carried = Pending();
    held_.insert(held_.end(), block, block + length);
    const std::size_t placed = Place(Held(), Pending(), carried, false, sink);
    if (placed > Pending()) return Clear();
    Consume(placed);
  }
  if (Pending() == 0) {
    ReportDropped(sink);
    return Clear();
  }
  due_ = now + kPartWaitMs;
}

void DeviceStream::GiveUp(DeviceFrameSink& sink) {
  const std::uint8_t* d = Held();
  const std::size_t end = Pending();
  std::size_t gone = 0;
  // A frame of this device all in that checks with what has come, the bytes it waited for never coming.
  if (const std::size_t size = WholeFrameAt(d, end); size != kNone && OwnHeaderAt(id_, d, end) == Tri::Yes) {
    IndexTo(d, end);
    Own& self = own_.front();  // its own header
    const int v = Verdict(d, self, end, true);
    if (v == kChecks || v == kSpliced) {
      const Step step = v == kChecks ? Step{Kind::Frame, size} : Step{Kind::Spliced, size, self.inner, self.inner_size};
      gone = Take(d, step, FrameOrigin::Collected, sink);
      if (gone == 0) return Clear();
      border_ = true;
    }
  }
  if (gone == 0) {
    gone = 1;
    while (gone < end && BeginsAt(id_, d + gone, end - gone) == Tri::No) ++gone;
    if (OwnHeaderAt(id_, d, end) == Tri::Yes) {
      // The stub's bytes that wait behind what goes now are told with it once they go too.
      ReportDropped(sink);
      const std::size_t size = FrameAt(d, end);
      part_ = gone;
      part_left_ = (size == kNone || size == 0 ? end : std::min(size, end)) - gone;
    } else {
      Drop(gone);
    }
    border_ = false;
  }
  Consume(gone);
  const std::size_t placed = Place(Held(), Pending(), Pending(), false, sink);
  if (placed > Pending()) return Clear();
  Consume(placed);
}

void DeviceStream::Expire(Tick now, DeviceFrameSink& sink) {
  while (Pending() > 0 && due_ <= now) {
    GiveUp(sink);
    due_ += kPartWaitMs;
  }
  if (Pending() == 0) {
    ReportDropped(sink);
    Clear();
  }
}

void DeviceStream::Clear() {
  std::vector<std::uint8_t>().swap(held_);
  start_ = 0;
  part_ = dropped_ = part_left_ = 0;
  border_ = true;
  own_.clear();
  indexed_ = 0;
}

}  // namespace tarv::broker
