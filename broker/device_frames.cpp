#include "broker/device_frames.h"

#include <array>
#include <cstring>

#include "protocol/bytes.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {

using protocol::FramePayloadLength;
using protocol::IsFrameClass;
using protocol::kFrameOverhead;

namespace {

// What the bytes at a border are; Wait when more bytes must come to tell.
enum class Kind { Wait, Frame, Id, Ping, Junk };
struct Verdict {
  Kind kind;
  std::size_t size = 0;
};

bool Begins(const std::uint8_t* b, std::size_t len, const char* text) {
  const std::size_t n = std::strlen(text);
  return len >= n && std::memcmp(b, text, n) == 0;
}

// A frame start: class "A" or "B", BaudIndex below 7 and a payload below 2048 bytes. With fewer than 12
// bytes, Wait while they may still begin one.
Verdict FrameAt(const std::uint8_t* b, std::size_t len) {
  if (len > 1 && !IsFrameClass(b[1])) return {Kind::Junk};
  if (len > 7 && FramePayloadLength(b) > protocol::kMaxDevicePayload) return {Kind::Junk};
  if (len > 9 && b[9] >= 7) return {Kind::Junk};
  if (len < kFrameOverhead) return {Kind::Wait};
  return {Kind::Frame, FramePayloadLength(b) + kFrameOverhead};
}

// The answers to DevicePing: four bytes from "T", five from "F" ("TRUE", "FALSE"), where they cannot begin
// a frame (byte 1 no frame class, or "FALSE" itself).
Verdict PingAt(const std::uint8_t* b, std::size_t len) {
  if (b[0] == 'F' && Begins(b, len, "FALSE")) return {Kind::Ping, 5};
  if ((b[0] != 'T' && b[0] != 'F') || len < 2 || IsFrameClass(b[1])) return {Kind::Junk};
  const std::size_t size = b[0] == 'T' ? 4 : 5;
  return len >= size ? Verdict{Kind::Ping, size} : Verdict{Kind::Wait};
}

bool MagicAt(const std::uint8_t* b, std::size_t len) {
  return protocol::HasMagic(b, len) || (b[0] == 'Q' && len < 3 && (len < 2 || b[1] == 'o'));
}

// Whether the device may send what begins at b after an identification packet.
Kind PacketAfter(const std::uint8_t* b, std::size_t len) {
  if (MagicAt(b, len)) return len < 3 ? Kind::Wait : Kind::Id;
  const Verdict ping = PingAt(b, len);
  if (ping.kind != Kind::Junk) return ping.kind;
  return FrameAt(b, len).kind;
}

// A DeviceIdPacket comes alone in one read: 8 or 12 bytes up to the end of the read; TCP may join it to what
// follows, which tells its length.
Verdict IdAt(const std::uint8_t* b, std::size_t len) {
  if (len < 3) return {Kind::Wait};
  if (len == 8 || len == kFrameOverhead) return {Kind::Id, len};
  if (len < kFrameOverhead) return {Kind::Wait};
  const Kind after8 = PacketAfter(b + 8, len - 8);
  const Kind after12 = PacketAfter(b + 12, len - 12);
  if (after8 == Kind::Id) return {Kind::Id, 8};
  if (after12 != Kind::Junk) return after12 == Kind::Wait ? Verdict{Kind::Wait} : Verdict{Kind::Id, 12};
  if (after8 != Kind::Junk) return after8 == Kind::Wait ? Verdict{Kind::Wait} : Verdict{Kind::Id, 8};
  return {Kind::Junk};
}

Verdict Classify(const std::uint8_t* b, std::size_t len) {
  if (MagicAt(b, len)) return IdAt(b, len);
  if (const Verdict ping = PingAt(b, len); ping.kind != Kind::Junk) return ping;
  return FrameAt(b, len);
}

}  // namespace

std::size_t IdentificationAt(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || !protocol::HasMagic(data, size)) return 0;
  const Verdict v = IdAt(data, size);
  return v.kind == Kind::Id ? v.size : 0;
}

std::optional<std::size_t> DeviceStream::Place(const std::uint8_t* data, std::size_t size, std::size_t carried,
                                               DeviceFrameSink& sink) {
  std::size_t pos = 0;
  while (pos < size) {
    const Verdict v = Classify(data + pos, size - pos);
    if (v.kind == Kind::Junk) {
      ++pos;  // no border here: look for the next frame start one byte on
    } else if (v.kind == Kind::Ping) {
      pos += v.size;
    } else if (v.kind == Kind::Id) {
      std::array<std::uint8_t, kFrameOverhead> packet{};
      std::memcpy(packet.data(), data + pos, v.size);
      pos += v.size;
      if (!sink.Identified(packet.data(), v.size)) return std::nullopt;
    } else if (v.kind == Kind::Wait || pos + v.size > size) {
      sink.Progress(pos < carried ? "Next part" : "First part");
      break;
    } else {
      const bool collected = pos < carried;
      if (collected) sink.Progress("Finish part");
      const FrameOrigin origin = collected ? FrameOrigin::Collected
                                 : v.size == size ? FrameOrigin::Whole
                                                  : FrameOrigin::Walked;
      sink.Forward(data + pos, v.size, origin);
      pos += v.size;
    }
  }
  return pos;
}

void DeviceStream::Feed(const std::uint8_t* block, std::size_t length, DeviceFrameSink& sink) {
  std::vector<std::uint8_t> data;
  data.swap(bytes_);
  const std::size_t carried = data.size();
  if (carried == 0) {
    const auto placed = Place(block, length, 0, sink);
    if (placed && *placed < length) bytes_.assign(block + *placed, block + length);
    return;
  }
  data.insert(data.end(), block, block + length);
  const auto placed = Place(data.data(), data.size(), carried, sink);
  if (placed && *placed < data.size()) bytes_.assign(data.begin() + static_cast<std::ptrdiff_t>(*placed), data.end());
}

void DeviceStream::Clear() { std::vector<std::uint8_t>().swap(bytes_); }

}  // namespace tarv::broker
