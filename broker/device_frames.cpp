#include "broker/device_frames.h"

#include <cstring>

#include "protocol/bytes.h"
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

// The length of the identification at b (its DeviceId checked), len bytes having come; alone: the read
// holds nothing before it.
std::size_t IdLength(const Id& id, const std::uint8_t* b, std::size_t len, bool alone) {
  if (len < kLongId) return kShortId;
  if (len == kLongId && alone) return kLongId;
  const Tri after_short = BeginsAt(id, b + kShortId, len - kShortId);
  if (after_short == Tri::Yes) return kShortId;
  const Tri after_long = BeginsAt(id, b + kLongId, len - kLongId);
  if (after_long == Tri::Yes) return kLongId;
  if (after_short == Tri::Unknown) return kShortId;
  if (after_long == Tri::Unknown) return kLongId;
  // Neither: stray bytes after a short one when a packet begins among them.
  for (std::size_t x = kShortId + 1; x < kLongId; ++x)
    if (BeginsAt(id, b + x, len - x) == Tri::Yes) return kShortId;
  return kLongId;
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

// What the bytes at a point are.
enum class Kind { Wait, Stray, Frame, Spliced, Ident, Ping };
struct Step {
  Kind kind;
  std::size_t size = 0;   // of the packet (a spliced frame: without its identification)
  std::size_t inner = 0;  // a spliced frame: where its identification begins, and its length
  std::size_t inner_size = 0;
};

// Whether the frame of size bytes at b checks once the inner bytes at q are taken out.
bool ChecksWithout(const std::uint8_t* b, std::size_t size, std::size_t q, std::size_t inner) {
  std::vector<std::uint8_t> frame(b, b + q);
  frame.insert(frame.end(), b + q + inner, b + size + inner);
  return HasValidCrc(frame.data(), size);
}

// Whether the frame of size bytes at b, all in, checks as it is or once an identification of this device
// inside it is taken out (a keep-alive written between two of its pieces, 8 bytes long or else 12); splice:
// where that one is. final: no more bytes come.
Tri FrameChecks(const Id& id, const std::uint8_t* b, std::size_t len, std::size_t size, bool final, Step* splice) {
  if (HasValidCrc(b, size)) return Tri::Yes;
  Tri result = Tri::No;
  for (std::size_t q = 1; q < size; ++q) {
    if (b[q] != 'Q') continue;
    const Tri own = OwnIdAt(id, b + q, len - q);
    if (own == Tri::Unknown && !final) result = Tri::Unknown;
    if (own != Tri::Yes) continue;
    for (const std::size_t inner : {kShortId, kLongId}) {
      if (size + inner > len) {
        if (!final) result = Tri::Unknown;
        break;
      }
      if (ChecksWithout(b, size, q, inner)) {
        if (splice) *splice = {Kind::Spliced, size, q, inner};
        return Tri::Yes;
      }
    }
  }
  return result;
}

// Whether a packet of this device that checks begins at b: its identification, or a frame that checks.
Tri ChecksAt(const Id& id, const std::uint8_t* b, std::size_t len, bool final) {
  const Tri own = OwnIdAt(id, b, len);
  if (own != Tri::No) return own;
  const Tri header = OwnHeaderAt(id, b, len);
  if (header != Tri::Yes) return header;
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return Tri::No;
  if (size == 0 || size > len) return Tri::Unknown;
  return FrameChecks(id, b, len, size, final, nullptr);
}

// A frame of size bytes, all in, that does not check: it goes unchanged when it names this device and
// nothing that checks begins inside it, else its first byte is stray.
Step BadFrame(const Id& id, const std::uint8_t* b, std::size_t len, std::size_t size, bool names_device, bool final) {
  bool pending = false;
  for (std::size_t q = 1; q < size; ++q) {
    const Tri inside = ChecksAt(id, b + q, len - q, final);
    if (inside == Tri::Yes) return {Kind::Stray, 1};
    if (inside == Tri::Unknown) pending = true;
  }
  if (pending && !final) return {Kind::Wait};
  return names_device ? Step{Kind::Frame, size} : Step{Kind::Stray, 1};
}

// The bytes at b, len of them having come. final: no more come.
Step Decide(const Id& id, const std::uint8_t* b, std::size_t len, bool border, bool final) {
  const Step wait = final ? Step{Kind::Stray, 1} : Step{Kind::Wait};
  if (const Tri magic = Matches(b, len, "Qor"); magic != Tri::No) {
    if (magic == Tri::Unknown) return wait;
    switch (IdAfter(id, b, len, 4)) {
      case Tri::Yes:
        return {Kind::Ident, IdLength(id, b, len, false)};
      case Tri::Unknown:
        return wait;
      default:
        return {Kind::Stray, 1};
    }
  }
  const Tri truth = Matches(b, len, "TRUE");
  if (truth == Tri::Yes) return {Kind::Ping, 4};
  if (truth == Tri::Unknown) return wait;
  // "FALSE" is also the start of a frame for slot 70 of a device whose DeviceId begins "LSE".
  const Tri header = OwnHeaderAt(id, b, len);
  switch (Matches(b, len, "FALSE")) {
    case Tri::Yes:
      if (header == Tri::No) return {Kind::Ping, 5};
      if (header == Tri::Unknown) return final ? Step{Kind::Ping, 5} : wait;
      break;
    case Tri::Unknown:
      if (!final) return wait;
      break;
    default:
      break;
  }
  if (len < 2) return wait;
  if (!IsFrameClass(b[1])) return {Kind::Stray, 1};
  if (!border && header != Tri::Yes) return header == Tri::No ? Step{Kind::Stray, 1} : wait;
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return {Kind::Stray, 1};
  if (size == 0 || size > len) return wait;
  Step step{Kind::Frame, size};
  switch (FrameChecks(id, b, len, size, final, &step)) {
    case Tri::Yes:
      return step;
    case Tri::Unknown:
      return {Kind::Wait};
    default:
      return BadFrame(id, b, len, size, header == Tri::Yes, final);
  }
}

// The packet that a read of len bytes is when it is exactly one.
Step Alone(const std::uint8_t* b, std::size_t len) {
  if ((len == kShortId || len == kLongId) && Matches(b, len, "Qor") == Tri::Yes) return {Kind::Ident, len};
  if ((len == 4 && Matches(b, len, "TRUE") == Tri::Yes) || (len == 5 && Matches(b, len, "FALSE") == Tri::Yes))
    return {Kind::Ping, len};
  if (len >= kFrameOverhead && FrameAt(b, len) == len) return {Kind::Frame, len};
  return {Kind::Wait};
}

// Whether the wait at b is for the rest of a frame.
bool WaitsForFrame(const Id& id, const std::uint8_t* b, std::size_t len, bool border) {
  if (border) return FrameAt(b, len) != kNone;
  return len > 1 && OwnHeaderAt(id, b, len) != Tri::No;
}

}  // namespace

std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size) {
  if (size < kShortId || Matches(data, size, "Qor") != Tri::Yes) return 0;
  Id id;
  std::memcpy(id.data(), data + 4, 4);
  return IdLength(id, data, size, true);
}

void DeviceStream::Identify(std::uint32_t device_id) { protocol::PutU32(id_.data(), device_id); }

void DeviceStream::ReportDropped(DeviceFrameSink& sink) {
  if (dropped_ == 0) return;
  sink.Dropped(dropped_);
  dropped_ = 0;
}

std::size_t DeviceStream::Place(const std::uint8_t* data, std::size_t size, std::size_t read_start, bool final,
                                DeviceFrameSink& sink) {
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t* at = data + pos;
    const std::size_t len = size - pos;
    Step step = pos == read_start ? Alone(at, len) : Step{Kind::Wait};
    const bool alone = step.kind != Kind::Wait;
    if (!alone) step = Decide(id_, at, len, border_, final);
    if (step.kind == Kind::Wait) {
      if (WaitsForFrame(id_, at, len, border_)) sink.Progress(pos < read_start ? "Next part" : "First part");
      return pos;
    }
    if (step.kind == Kind::Stray) {
      ++dropped_;
      ++pos;
      border_ = false;
      continue;
    }
    ReportDropped(sink);
    const bool collected = pos < read_start;
    const FrameOrigin origin = alone ? FrameOrigin::Whole : collected ? FrameOrigin::Collected : FrameOrigin::Walked;
    if (collected && (step.kind == Kind::Frame || step.kind == Kind::Spliced)) sink.Progress("Finish part");
    std::size_t taken = step.size;
    if (step.kind == Kind::Frame) {
      sink.Forward(at, step.size, origin);
    } else if (step.kind == Kind::Spliced) {
      std::vector<std::uint8_t> frame(at, at + step.inner);
      frame.insert(frame.end(), at + step.inner + step.inner_size, at + step.size + step.inner_size);
      sink.Forward(frame.data(), frame.size(), origin);
      if (!sink.Identified(at + step.inner, step.inner_size)) return size + 1;
      taken += step.inner_size;
    } else if (step.kind == Kind::Ident) {
      if (!sink.Identified(at, step.size)) return size + 1;
    }
    pos += taken;
    border_ = true;
  }
  return pos;
}

bool DeviceStream::Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink) {
  bool began = false;
  if (held_.empty()) {
    const std::size_t placed = Place(block, length, 0, false, sink);
    if (placed > length) return false;
    held_.assign(block + placed, block + length);
    began = !held_.empty();
  } else {
    const std::size_t carried = held_.size();
    held_.insert(held_.end(), block, block + length);
    const std::size_t placed = Place(held_.data(), held_.size(), carried, false, sink);
    if (placed > held_.size()) {
      Clear();
      return false;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(placed));
    began = placed > 0 && !held_.empty();
  }
  ReportDropped(sink);
  if (held_.empty() && held_.capacity() > kFrameOverhead) std::vector<std::uint8_t>().swap(held_);
  return began;
}

void DeviceStream::GiveUp(DeviceFrameSink& sink) {
  std::vector<std::uint8_t> held;
  held.swap(held_);
  Place(held.data(), held.size(), kNone, true, sink);
  border_ = true;
  ReportDropped(sink);
}

void DeviceStream::Clear() {
  std::vector<std::uint8_t>().swap(held_);
  dropped_ = 0;
  border_ = true;
}

}  // namespace tarv::broker
