#include "broker/device_frames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "protocol/bytes.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::FramePayloadLength;
using protocol::IsFrameClass;
using protocol::kFrameOverhead;

namespace {

constexpr std::size_t kShortId = 8;
constexpr std::size_t kLongId = 12;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Whether something holds; Unknown while the bytes that tell have not all come.
enum class Tri { No, Yes, Unknown };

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

using Device = StreamDevice;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Bit 7 set in the bytes of x that equal c (and maybe in bytes above such a one).
std::uint64_t BytesEqual(std::uint64_t x, std::uint8_t c) {
  const std::uint64_t v = x ^ (kOnes * c);
  return (v - kOnes) & ~v & kHighs;
}

// The first r in [from, end - 4] where this device's DeviceId stands, or kNone.
std::size_t FindDeviceId(const Device& dev, const std::uint8_t* b, std::size_t from, std::size_t end) {
  if (end < from + 4) return kNone;
  if (end >= 8 && end < from + 40) {
    // Eight places at a time: where the DeviceId's first byte stands, then the whole of it.
    const std::uint32_t id = protocol::GetU32(dev.id.data());
    const std::size_t last = end - 4;
    for (std::size_t r = from; r <= last; r += 8) {
      const std::size_t at = r + 8 <= end ? r : end - 8;
      std::uint64_t w;
      std::memcpy(&w, b + at, 8);
      for (std::uint64_t hits = BytesEqual(w, dev.id[0]); hits != 0; hits &= hits - 1) {
        const std::size_t p = at + static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
        if (p >= r && p <= last && protocol::GetU32(b + p) == id) return p;
      }
    }
    return kNone;
  }
  const std::size_t k = dev.rare;
  const std::uint32_t id = protocol::GetU32(dev.id.data());
  const std::uint8_t* const last = b + end - 4;
  for (const std::uint8_t* p = b + from; p <= last; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p + k, dev.id[k], static_cast<std::size_t>(last - p) + 1));
    if (!p) return kNone;
    p -= k;
    if (protocol::GetU32(p) == id) return static_cast<std::size_t>(p - b);
  }
  return kNone;
}

Tri MagicAt(const std::uint8_t* b, std::size_t len) { return Matches(b, len, "Qor"); }

Tri OwnIdAt(const Device& dev, const std::uint8_t* b, std::size_t len) {
  if (!dev.known) return Tri::No;
  const Tri magic = MagicAt(b, len);
  if (magic != Tri::Yes) return magic;
  return len <= 4 ? Tri::Unknown : Matches(b + 4, len - 4, dev.id.data(), 4);
}

Tri OwnFrameHeaderAt(const Device& dev, const std::uint8_t* b, std::size_t len) {
  if (!dev.known) return Tri::No;
  if (len < 2) return Tri::Unknown;
  if (!IsFrameClass(b[1])) return Tri::No;
  return Matches(b + 2, len - 2, dev.id.data(), 4);
}

// A frame start: class "A" or "B", BaudIndex below 7 and a payload of at most 2047 bytes; its size, or
// kNone when none begins at b, or 0 while fewer than 12 bytes may still begin one.
std::size_t FrameAt(const std::uint8_t* b, std::size_t len) {
  if (len > 1 && !IsFrameClass(b[1])) return kNone;
  if (len > 7 && FramePayloadLength(b) > protocol::kMaxDevicePayload) return kNone;
  if (len > 9 && b[9] >= protocol::kBaudIndexCount) return kNone;
  if (len < kFrameOverhead) return 0;
  return FramePayloadLength(b) + kFrameOverhead;
}

// Whether a whole frame of this device with a good CRC begins at b.
Tri ChecksAt(const Device& dev, const std::uint8_t* b, std::size_t len) {
  const Tri header = OwnFrameHeaderAt(dev, b, len);
  if (header == Tri::No) return Tri::No;
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return Tri::No;
  if (size == 0 || size > len) return Tri::Unknown;
  return protocol::HasValidCrc(b, size) ? Tri::Yes : Tri::No;
}

// Whether b begins a packet this device may send: an identification, a frame of its own, or a ping answer
// followed by one.
Tri PacketAt(const Device& dev, const std::uint8_t* b, std::size_t len) {
  while (len > 0) {
    if (const Tri magic = MagicAt(b, len); magic != Tri::No) return magic;
    if (const Tri frame = OwnFrameHeaderAt(dev, b, len); frame != Tri::No) return frame;
    std::size_t ping = 0;
    const Tri truth = Matches(b, len, "TRUE"), lie = Matches(b, len, "FALSE");
    if (truth == Tri::Unknown || lie == Tri::Unknown) return Tri::Unknown;
    if (truth == Tri::Yes) ping = 4;
    if (lie == Tri::Yes) ping = 5;
    if (ping == 0) return Tri::No;
    b += ping;
    len -= ping;
  }
  return Tri::Unknown;
}

// The length of the identification at b ("Qor" there), 0 while it cannot be told yet. id_size is the
// length the device sent last; the other one is taken when the bytes after id_size can be no packet while
// a packet begins after the other length, or the read ends there.
std::size_t IdSizeAt(const Device& dev, std::size_t id_size, const std::uint8_t* b, std::size_t len) {
  if (len < id_size) return 0;
  const std::size_t other = id_size == kShortId ? kLongId : kShortId;
  if (PacketAt(dev, b + id_size, len - id_size) != Tri::No) return id_size;
  if (len < other) return 0;
  if (len == other) return other;
  switch (PacketAt(dev, b + other, len - other)) {
    case Tri::Yes:
      return other;
    case Tri::No:
      return id_size;
    default:
      return 0;
  }
}

// A step of the reading.
enum class Step { Wait, Frame, Id, Ping, Skip, GiveWay };
struct Reading {
  Step step;
  std::size_t size = 0;  // of the packet, or the bytes to drop before the packet that takes over
  // A frame that goes unchecked while its last bytes could not all be searched: a packet of this device
  // may begin in them, which the next read shows.
  bool open_end = false;
};

// The bytes after a frame that its search needs to see any packet of this device that begins inside it.
constexpr std::size_t kSearchBeyond = 7;

// The frame start of size bytes at b. What checks inside it takes its place at once: a whole frame of this
// device with a good CRC, or an identification of this device. Complete, it goes when it checks; at a
// border it also goes with a bad CRC, unless a packet of this device begins inside it, which then takes its
// place whether it checks or not.
Reading FrameReading(const Device& dev, const std::uint8_t* b, std::size_t len, std::size_t size, bool border) {
  std::size_t inner = kNone;  // the first packet of this device that begins inside the frame
  bool inner_told = true;     // whether enough of it is in to tell that it is one
  if (dev.known) {
    // Candidates: this device's DeviceId two bytes after a frame start or four after "Qor".
    const std::size_t end = len < size + kSearchBeyond ? len : size + kSearchBeyond;
    for (std::size_t r = 3; (r = FindDeviceId(dev, b, r, end)) != kNone; ++r) {
      for (const std::size_t q : {r - 4, r - 2}) {
        if (q == 0 || q >= size) continue;
        const std::uint8_t* c = b + q;
        std::size_t c_size = kShortId;
        bool checks = true;
        if (q == r - 4) {
          if (MagicAt(c, len - q) != Tri::Yes) continue;
        } else {
          if (!IsFrameClass(c[1])) continue;
          c_size = FrameAt(c, len - q);
          if (c_size == kNone) continue;
          checks = c_size != 0 && c_size <= len - q && protocol::HasValidCrc(c, c_size);
        }
        if (checks && c_size != 0 && q + c_size <= size) return {Step::GiveWay, q};
        if (q < inner) {
          inner = q;
          inner_told = c_size != 0;
        }
      }
    }
  }
  if (len < size) return {Step::Wait};
  if (!border) return ChecksAt(dev, b, len) == Tri::Yes ? Reading{Step::Frame, size} : Reading{Step::Skip, 1};
  if (inner == kNone) return {Step::Frame, size, len < size + kSearchBeyond};
  if (ChecksAt(dev, b, len) == Tri::Yes) return {Step::Frame, size};
  return inner_told ? Reading{Step::GiveWay, inner} : Reading{Step::Wait};
}

Reading AtBorder(const Device& dev, std::size_t id_size, const std::uint8_t* b, std::size_t len) {
  if (const Tri magic = MagicAt(b, len); magic != Tri::No) {
    const std::size_t size = magic == Tri::Yes ? IdSizeAt(dev, id_size, b, len) : 0;
    return size == 0 ? Reading{Step::Wait} : Reading{Step::Id, size};
  }
  const Tri truth = Matches(b, len, "TRUE");
  if (truth == Tri::Yes) return {Step::Ping, 4};
  // "FALSE" is also the start of a frame for slot 70 of a device whose DeviceId begins "LSE".
  const Tri lie = Matches(b, len, "FALSE");
  if (truth == Tri::Unknown || (lie != Tri::No && OwnFrameHeaderAt(dev, b, len) == Tri::Unknown))
    return {Step::Wait};
  if (lie == Tri::Yes && OwnFrameHeaderAt(dev, b, len) == Tri::No) return {Step::Ping, 5};
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return {Step::Skip, 1};
  if (size == 0) return {Step::Wait};
  return FrameReading(dev, b, len, size, true);
}

// Without a border: only an identification of this device or a frame of its own that checks.
Reading Searching(const Device& dev, const std::uint8_t* b, std::size_t len) {
  if (const Tri id = OwnIdAt(dev, b, len); id != Tri::No)
    return id == Tri::Yes ? Reading{Step::GiveWay, 0} : Reading{Step::Wait};
  const Tri header = OwnFrameHeaderAt(dev, b, len);
  if (header == Tri::No) return {Step::Skip, 1};
  const std::size_t size = FrameAt(b, len);
  if (size == kNone) return {Step::Skip, 1};
  if (header == Tri::Unknown || size == 0) return {Step::Wait};
  return FrameReading(dev, b, len, size, false);
}

}  // namespace

std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size) {
  if (size < kShortId || MagicAt(data, size) != Tri::Yes) return 0;
  if (size == kShortId || size == kLongId) return size;
  // Joined by TCP to what follows: the length after which a packet of this device begins.
  Device dev;
  dev.known = true;
  std::memcpy(dev.id.data(), data + 4, 4);
  const Tri after_short = PacketAt(dev, data + kShortId, size - kShortId);
  const Tri after_long = size > kLongId ? PacketAt(dev, data + kLongId, size - kLongId) : Tri::No;
  if (after_long == Tri::Yes && after_short != Tri::Yes) return kLongId;
  if (after_short == Tri::Yes || (after_short == Tri::Unknown && after_long == Tri::No)) return kShortId;
  return after_long == Tri::No ? 0 : kLongId;
}

void DeviceStream::Identify(std::uint32_t device_id, std::size_t id_size) {
  device_.known = true;
  protocol::PutU32(device_.id.data(), device_id);
  device_.rare = 0;
  for (std::size_t i = 4; i-- > 0;) {
    const std::uint8_t b = device_.id[i];
    if (b != 0 && b != 0xFF && (b < 0x20 || b > 0x7E)) device_.rare = i;
  }
  id_size_ = id_size == kShortId ? kShortId : kLongId;
}

std::size_t DeviceStream::Place(const std::uint8_t* data, std::size_t size, std::size_t carried,
                                DeviceFrameSink& sink) {
  std::size_t pos = 0;
  // data[0, back) ends a frame that went unchecked: only what checks may begin there.
  std::size_t back = lookback_;
  lookback_ = 0;
  while (pos < size) {
    const Device& dev = device_;
    const std::uint8_t* at = data + pos;
    const std::size_t len = size - pos;
    const bool behind = pos < back;
    const Reading r = border_ && !behind ? AtBorder(dev, id_size_, at, len) : Searching(dev, at, len);
    switch (r.step) {
      case Step::Wait:
        if (behind) lookback_ = back - pos;
        else if (border_ && FrameAt(at, len) != kNone) sink.Progress(pos < carried ? "Next part" : "First part");
        return pos;
      case Step::Skip:
      case Step::GiveWay: {
        const std::size_t to = pos + r.size;
        dropped_ += to - std::max(pos, back < to ? back : to);  // what went out in a frame is not dropped
        pos = to;
        border_ = r.step == Step::GiveWay || pos == back;
        if (r.step == Step::GiveWay) back = 0;
        continue;
      }
      default:
        break;
    }
    if (dropped_ > 0) {
      sink.Dropped(dropped_);
      dropped_ = 0;
    }
    if (r.step == Step::Frame) {
      const bool collected = pos < carried;
      if (collected) sink.Progress("Finish part");
      const FrameOrigin origin = collected         ? FrameOrigin::Collected
                                 : r.size == size ? FrameOrigin::Whole
                                                  : FrameOrigin::Walked;
      sink.Forward(at, r.size, origin);
    } else if (r.step == Step::Id) {
      std::array<std::uint8_t, kLongId> packet{};
      std::memcpy(packet.data(), at, r.size);
      if (!sink.Identified(packet.data(), r.size)) return size + 1;
    }
    border_ = true;
    if (r.open_end) {
      // The end of the frame waits for the next read to show what begins in it.
      const std::size_t from = len > kSearchBeyond + 1 ? len - kSearchBeyond : 1;
      lookback_ = r.size - from;
      if (len > r.size && FrameAt(at + r.size, len - r.size) != kNone) sink.Progress("First part");
      return pos + from;
    }
    pos += r.size;
  }
  return pos;
}

[[gnu::noinline]] bool DeviceStream::MayBeginBehind(const std::uint8_t* block, std::size_t length) const {
  const std::size_t t = tail_size_;
  const std::size_t n = t + length;
  const auto at = [&](std::size_t i) { return i < t ? static_cast<std::uint8_t>(tail_word_ >> (8 * i)) : block[i - t]; };
  const auto id_at = [&](std::size_t i) {
    for (std::size_t j = 0; j < 4; ++j)
      if (i + j < n && at(i + j) != device_.id[j]) return false;
    return true;  // or not enough of the block to tell
  };
  for (std::size_t p = 0; p < t; ++p) {
    if (p + 1 >= n) return true;
    if (IsFrameClass(at(p + 1)) && id_at(p + 2)) return true;
    if (at(p) == 'Q' && (p + 2 >= n || (at(p + 1) == 'o' && at(p + 2) == 'r' && id_at(p + 4)))) return true;
  }
  return false;
}

bool DeviceStream::WholeFrame(const std::uint8_t* block, std::size_t length) const {
  return device_.known && length >= kFrameOverhead && IsFrameClass(block[1]) &&
         block[9] < protocol::kBaudIndexCount && FramePayloadLength(block) + kFrameOverhead == length &&
         length <= protocol::kMaxDeviceFrame && !(block[0] == 'F' && block[1] == 'A') &&
         FindDeviceId(device_, block, 3, length) == kNone;
}

void DeviceStream::Keep(const std::uint8_t* data, std::size_t size, std::size_t placed) {
  if (placed >= size) return;
  if (lookback_ == size - placed) {
    tail_word_ = 0;
    for (std::size_t i = lookback_; i-- > 0;) tail_word_ = tail_word_ << 8 | data[placed + i];
    tail_size_ = lookback_;
    lookback_ = 0;
    return;
  }
  bytes_.assign(data + placed, data + size);
}

bool DeviceStream::TailMayOpen(const std::uint8_t* block, std::size_t length) const {
  if (tail_size_ == 0) return false;
  if (length == 0) return true;
  // Before the exact test: a packet of this device that begins in the tail has a class byte one on, or
  // begins "Q".
  const std::uint64_t w = tail_word_ | std::uint64_t{block[0]} << (8 * tail_size_);
  const std::uint64_t starts = (BytesEqual(w, 0x41) | BytesEqual(w, 0x42)) >> 8 | BytesEqual(w, 'Q');
  return (starts & ((std::uint64_t{1} << (8 * tail_size_)) - 1)) != 0 && MayBeginBehind(block, length);
}

void DeviceStream::Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink) {
  if (bytes_.empty() && !TailMayOpen(block, length)) {
    tail_size_ = 0;
    if (border_ && dropped_ == 0 && WholeFrame(block, length)) {
      // A frame alone in its read, as devices send most: what the reading below does, without its steps.
      sink.Forward(block, length, FrameOrigin::Whole);
      std::memcpy(&tail_word_, block + length - 8, 8);
      tail_word_ >>= 8;  // the last seven bytes
      tail_size_ = kSearchBeyond;
      return;
    }
    Keep(block, length, Place(block, length, 0, sink));
    return;
  }
  std::vector<std::uint8_t> data;
  if (bytes_.empty()) {
    for (std::size_t i = 0; i < tail_size_; ++i) data.push_back(static_cast<std::uint8_t>(tail_word_ >> (8 * i)));
    lookback_ = tail_size_;
    tail_size_ = 0;
  } else {
    data.swap(bytes_);
  }
  const std::size_t carried = data.size();
  data.insert(data.end(), block, block + length);
  Keep(data.data(), data.size(), Place(data.data(), data.size(), carried, sink));
}

std::size_t DeviceStream::Clear() {
  const std::size_t lost = Pending() + dropped_;
  std::vector<std::uint8_t>().swap(bytes_);
  lookback_ = 0;
  tail_size_ = 0;
  dropped_ = 0;
  border_ = true;
  return lost;
}

}  // namespace tarv::broker
