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

Tri Matches(const std::uint8_t* b, std::size_t len, const void* want, std::size_t n) {
  const std::size_t have = len < n ? len : n;
  if (std::memcmp(b, want, have) != 0) return Tri::No;
  return have == n ? Tri::Yes : Tri::Unknown;
}

// The device the stream comes from: its DeviceId as it stands in packets.
struct Device {
  bool known = false;
  std::array<std::uint8_t, 4> id{};
};

Device DeviceOf(bool known, std::uint32_t device_id) {
  Device d;
  d.known = known;
  protocol::PutU32(d.id.data(), device_id);
  return d;
}

Tri MagicAt(const std::uint8_t* b, std::size_t len) { return Matches(b, len, "Qor", 3); }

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
    for (const char* text : {"TRUE", "FALSE"}) {
      const std::size_t n = std::strlen(text);
      const Tri m = Matches(b, len, text, n);
      if (m == Tri::Unknown) return Tri::Unknown;
      if (m == Tri::Yes) ping = n;
    }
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
    for (std::size_t r = 3; r + 4 <= end; ++r) {
      const void* hit = ::memmem(b + r, end - r, dev.id.data(), 4);
      if (!hit) break;
      r = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b);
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
  const Tri truth = Matches(b, len, "TRUE", 4);
  if (truth == Tri::Yes) return {Step::Ping, 4};
  // "FALSE" is also the start of a frame for slot 70 of a device whose DeviceId begins "LSE".
  const Tri lie = Matches(b, len, "FALSE", 5);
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
  device_id_ = device_id;
  identified_ = true;
  id_size_ = id_size == kShortId ? kShortId : kLongId;
}

std::size_t DeviceStream::Place(const std::uint8_t* data, std::size_t size, std::size_t carried,
                                DeviceFrameSink& sink) {
  std::size_t pos = 0;
  // data[0, back) ends a frame that went unchecked: only what checks may begin there.
  std::size_t back = lookback_;
  lookback_ = 0;
  while (pos < size) {
    const Device dev = DeviceOf(identified_, device_id_);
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

bool DeviceStream::MayBeginBehind(const std::uint8_t* block, std::size_t length) const {
  std::array<std::uint8_t, 2 * kSearchBeyond + 1> probe{};
  const std::size_t from_block = length < kSearchBeyond + 1 ? length : kSearchBeyond + 1;
  std::memcpy(probe.data(), bytes_.data(), lookback_);
  std::memcpy(probe.data() + lookback_, block, from_block);
  const std::size_t n = lookback_ + from_block;
  const Device dev = DeviceOf(identified_, device_id_);
  for (std::size_t q = 0; q < lookback_; ++q)
    if (OwnIdAt(dev, probe.data() + q, n - q) != Tri::No || OwnFrameHeaderAt(dev, probe.data() + q, n - q) != Tri::No)
      return true;
  return false;
}

void DeviceStream::Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink) {
  if (Pending() == 0 && (lookback_ == 0 || !MayBeginBehind(block, length))) {
    bytes_.clear();
    lookback_ = 0;
    const std::size_t placed = Place(block, length, 0, sink);
    if (placed < length) bytes_.assign(block + placed, block + length);
    return;
  }
  std::vector<std::uint8_t> data;
  data.swap(bytes_);
  const std::size_t carried = data.size();
  data.insert(data.end(), block, block + length);
  const std::size_t placed = Place(data.data(), data.size(), carried, sink);
  if (placed < data.size()) bytes_.assign(data.begin() + static_cast<std::ptrdiff_t>(placed), data.end());
}

std::size_t DeviceStream::Clear() {
  const std::size_t lost = Pending() + dropped_;
  std::vector<std::uint8_t>().swap(bytes_);
  lookback_ = 0;
  dropped_ = 0;
  border_ = true;
  return lost;
}

}  // namespace tarv::broker
