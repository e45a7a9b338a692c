#include "device_frames.h"

#include <algorithm>

#include "bytes.h"
#include "device_packets.h"
#include "transit_frame.h"

namespace tarv::broker {

using protocol::FramePayloadLength;
using protocol::IsDeviceFrameStart;
using protocol::IsFrameClass;
using protocol::kFrameOverhead;

void PartialFrame::Begin(const std::uint8_t* data, std::size_t size) {
  bytes_.assign(data, data + size);
}

void PartialFrame::Append(const std::uint8_t* data, std::size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
}

void PartialFrame::Clear() { std::vector<std::uint8_t>().swap(bytes_); }

namespace {

std::size_t DeclaredSize(const std::uint8_t* frame) { return FramePayloadLength(frame) + kFrameOverhead; }

// A block that passes the start test: one frame, a frame that goes on in later reads, or several frames.
std::size_t HandleStart(PartialFrame& partial, const std::uint8_t* block, std::size_t length,
                        DeviceFrameSink& sink) {
  partial.Clear();
  const std::size_t size = DeclaredSize(block);
  if (size > length) {
    sink.Progress("First part");
    partial.Begin(block, length);
    return length;
  }
  if (size == length) {
    sink.Forward(block, length, FrameOrigin::Whole);
    return length;
  }
  std::size_t offset = 0;
  while (length - offset >= kFrameOverhead && IsFrameClass(block[offset + 1])) {
    const std::size_t next = DeclaredSize(block + offset);
    if (offset + next > length) {
      if (IsDeviceFrameStart(block + offset, length - offset)) {
        sink.Progress("First part");
        partial.Begin(block + offset, length - offset);
      }
      return length;
    }
    sink.Forward(block + offset, next, FrameOrigin::Walked);
    offset += next;
  }
  const std::size_t rest = length - offset;
  if (protocol::HasMagic(block + offset, rest)) return offset;
  // The first bytes of a frame header that goes on in the next read.
  if (rest > 0 && rest < kFrameOverhead && (rest < 2 || IsFrameClass(block[offset + 1]))) {
    sink.Progress("First part");
    partial.Begin(block + offset, rest);
  }
  return length;
}

// Appends a piece to the collected frame; returns the bytes of the piece it took.
std::size_t Continue(PartialFrame& partial, const std::uint8_t* piece, std::size_t length, DeviceFrameSink& sink) {
  std::size_t taken = 0;
  if (partial.Length() < kFrameOverhead) {
    taken = std::min(kFrameOverhead - partial.Length(), length);
    partial.Append(piece, taken);
    if (partial.Length() < kFrameOverhead) return taken;
    if (!IsDeviceFrameStart(partial.Data(), partial.Length())) {
      partial.Clear();
      return length;
    }
  }
  const std::size_t size = DeclaredSize(partial.Data());
  const std::size_t part = std::min(size - partial.Length(), length - taken);
  partial.Append(piece + taken, part);
  taken += part;
  if (partial.Length() == size) {
    sink.Progress("Finish part");
    PartialFrame done;
    std::swap(done, partial);
    sink.Forward(done.Data(), done.Length(), FrameOrigin::Collected);
  } else {
    sink.Progress("Next part");
  }
  return taken;
}

// A block whose front is exactly the rest of the collected frame, with nothing behind it or the start of
// what a device sends next: the end of a frame whose first bytes happen to pass the start test, joined by
// TCP to the next frame, is the rest of the frame, not a new start.
bool CompletesPartial(const PartialFrame& partial, const std::uint8_t* block, std::size_t length) {
  if (partial.Length() < kFrameOverhead) return false;
  const std::size_t need = DeclaredSize(partial.Data()) - partial.Length();
  if (need == 0 || need > length) return false;
  const std::uint8_t* next = block + need;
  const std::size_t rest = length - need;
  return rest == 0 || IsDeviceFrameStart(next, rest) || protocol::HasMagic(next, rest) ||
         protocol::IsDevicePingAnswer(next, rest) ||
         (rest < kFrameOverhead && (rest < 2 || IsFrameClass(next[1])));
}

}  // namespace

std::size_t HandleDeviceBlock(PartialFrame& partial, const std::uint8_t* block, std::size_t length,
                              DeviceFrameSink& sink) {
  if (!CompletesPartial(partial, block, length) && IsDeviceFrameStart(block, length))
    return HandleStart(partial, block, length, sink);
  if (protocol::IsDevicePingAnswer(block, length)) return length;
  if (partial.Empty()) {
    // The first bytes of a frame whose header goes on in the next read.
    if (length < kFrameOverhead && (length < 2 || IsFrameClass(block[1]))) {
      sink.Progress("First part");
      partial.Begin(block, length);
    }
    return length;
  }
  const std::size_t taken = Continue(partial, block, length, sink);
  if (taken == length || protocol::HasMagic(block + taken, length - taken)) return taken;
  return taken + HandleDeviceBlock(partial, block + taken, length - taken, sink);
}

}  // namespace tarv::broker
