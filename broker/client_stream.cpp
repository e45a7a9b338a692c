/*
 * Splits the bytes of a client connection into whole messages for a sink and carries an incomplete
 * tail over to the next Feed. Feed joins the kept tail with the new bytes and walks them with
 * FindBorder. Whole messages go to the sink in order and an incomplete one is kept. An oversized
 * or unrecognised one is handed on, capped at kMaxReadBlock, and ends the read with the rest
 * dropped. Expire hands a kept tail on as it stands.
 */
#include "broker/client_stream.h"

#include <algorithm>

#include "protocol/broker_command.h"
#include "protocol/transit_frame.h"

namespace tarv::broker {
namespace {

using protocol::kMaxReadBlock;

enum class Border { Need, Whole, Oversized, Invalid };

// Where the message that begins at data ends, for the rem bytes available.
Border FindBorder(const std::uint8_t* data, std::size_t rem, std::size_t& size) {
  // A command is tried first, so its fixed kCommandSize wins over any frame reading of the same
  // bytes.
  if (protocol::HasMagic(data, rem)) {
    size = protocol::kCommandSize;
    return rem >= size ? Border::Whole : Border::Need;
  }
  if (rem >= 2 && protocol::IsFrameClass(data[1])) {
    if (rem < protocol::kFrameHeader) return Border::Need;
    // The declared length comes from the header, so a frame is whole only once header, payload and
    // overhead have all arrived.
    size = protocol::FramePayloadLength(data) + protocol::kFrameOverhead;
    if (size > kMaxReadBlock) return Border::Oversized;
    return rem >= size ? Border::Whole : Border::Need;
  }
  // One byte may still begin anything, and "Qo" may still grow into a longer message, so both
  // wait.
  if (rem == 1 || (rem == 2 && data[0] == 'Q' && data[1] == 'o')) return Border::Need;
  return Border::Invalid;
}

}  // namespace

void ClientStream::Feed(const std::uint8_t* data, std::size_t size, ClientMessageSink& sink) {
  std::vector<std::uint8_t> joined;
  // Swapping empties pending_ while data points into joined, so the assign in the Need case copies
  // from a separate buffer.
  if (!pending_.empty()) {
    joined.swap(pending_);
    joined.insert(joined.end(), data, data + size);
    data = joined.data();
    size = joined.size();
  }
  std::size_t offset = 0;
  while (offset < size) {
    const std::size_t rem = size - offset;
    std::size_t message = 0;
    switch (FindBorder(data + offset, rem, message)) {
      case Border::Need:
        pending_.assign(data + offset, data + size);
        return;
      case Border::Whole:
        sink.Message(data + offset, message);
        offset += message;
        break;
      case Border::Oversized:
        sink.Oversized(message);
        // The declared size is reported, then the front is handed on like an invalid one;
        // returning with pending_ empty drops the bytes that follow.
        [[fallthrough]];
      case Border::Invalid:
        sink.Message(data + offset, std::min(rem, kMaxReadBlock));
        return;
    }
  }
}

// pending_ is emptied before the sink runs, so a Feed the sink causes starts clean.
void ClientStream::Expire(ClientMessageSink& sink) {
  std::vector<std::uint8_t> lone;
  lone.swap(pending_);
  if (!lone.empty()) sink.Message(lone.data(), lone.size());
}

}  // namespace tarv::broker
