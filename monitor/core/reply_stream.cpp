/*
 * Cuts the broker's byte stream into whole messages. Feed appends bytes to buffer_, and Split asks
 * NextSize how long the message at the front is, then emits and erases it, stopping when a message
 * is still incomplete. Pings and frames are recognised by their own shape. Replies starting with
 * the magic are matched against awaited_, which Sent fills in request order, so Sent must run for
 * a command before its reply is fed. list_parts_ carries a multi-part device list across calls,
 * and Settle settles the one ambiguous list length once no more bytes come.
 */
#include "monitor/core/reply_stream.h"

#include <algorithm>

#include "protocol/crc16.h"
#include "protocol/transit_frame.h"

namespace tarv::quelm {
namespace {

using protocol::BrokerCommandCode;
using Kind = StreamMessage::Kind;

constexpr std::uint8_t kPing = 'p';
constexpr std::size_t kOnePartOf127 = 8 * protocol::kListPartEntries + 4;
// No broker keeps more sessions than its MaxGPRS limit.
constexpr std::uint16_t kMaxListTotal = 15000;

// True for a frame class byte, either as it is or with kNotFoundFlag added, so NotFoundFrame
// headers count too.
bool IsClassByte(std::uint8_t b) {
  return protocol::IsFrameClass(b) || protocol::IsFrameClass(static_cast<std::uint8_t>(b - protocol::kNotFoundFlag));
}

std::uint16_t PartCount(std::uint16_t total) {
  return static_cast<std::uint16_t>(protocol::DeviceListPartCount(total));
}

}  // namespace

// Only list, stats, counters and a nonzero-parameter ExStat queue an expectation. For ExStat the
// exact command bytes are kept, because the reply to it is their copy.
void ReplyStream::Sent(BrokerCommandCode code, std::uint32_t parameter) {
  switch (code) {
    case BrokerCommandCode::ListDevices: awaited_.push_back({Awaited::List, {}}); break;
    case BrokerCommandCode::GetStats: awaited_.push_back({Awaited::Stats, {}}); break;
    case BrokerCommandCode::GetCounters: awaited_.push_back({Awaited::Counters, {}}); break;
    case BrokerCommandCode::ExStat:
      if (parameter != 0) awaited_.push_back({Awaited::Echo, protocol::BuildBrokerCommand(code, parameter)});
      break;
    default: break;
  }
}

void ReplyStream::Reset() {
  buffer_.clear();
  awaited_.clear();
  list_parts_ = 0;
}

std::vector<StreamMessage> ReplyStream::Feed(const std::uint8_t* data, std::size_t length) {
  buffer_.insert(buffer_.end(), data, data + length);
  return Split(false);
}

std::vector<StreamMessage> ReplyStream::Settle() { return Split(true); }

bool ReplyStream::Unsettled() const {
  // The ambiguous range is at least one whole part of kListPartEntries entries with a 4-byte end,
  // yet short of a full first part with its 8-byte total and part tail.
  if (buffer_.size() < kOnePartOf127 || buffer_.size() >= protocol::kFullListPartSize) return false;
  if (!protocol::HasMagic(buffer_.data(), buffer_.size()) || buffer_[3] != protocol::kListPartEntries) return false;
  return list_parts_ == 0 && (awaited_.empty() || awaited_.front().what == Awaited::List);
}

std::vector<StreamMessage> ReplyStream::Split(bool settle) {
  std::vector<StreamMessage> out;
  std::size_t start = 0;
  // Consecutive unparseable bytes merge into one Dropped message, so a run of garbage is reported
  // once.
  const auto drop = [&](std::size_t n) {
    if (out.empty() || out.back().kind != Kind::Dropped) out.push_back({Kind::Dropped, {}});
    out.back().bytes.insert(out.back().bytes.end(), buffer_.begin(), buffer_.begin() + n);
  };
  for (;;) {
    // The consumed prefix is erased at the top of each pass, so NextSize and drop always see the
    // next message at index 0.
    if (start > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
      start = 0;
    }
    if (buffer_.empty()) break;
    Kind kind = Kind::Dropped;
    const std::size_t size = NextSize(kind, settle);
    if (size == 0) break;
    if (kind == Kind::Dropped) {
      drop(size);
    } else {
      out.push_back({kind, protocol::Bytes(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size))});
    }
    start = size;
  }
  return out;
}

std::size_t ReplyStream::NextSize(Kind& kind, bool settle) {
  const std::uint8_t* b = buffer_.data();
  const std::size_t n = buffer_.size();
  // A frame's byte 1 is its class; "Qor" and a ping followed by another message never put one there,
  // except a ping before a frame of slot 0x41, 0x42, 0xC1 or 0xC2, which the frame's own class in byte 2 shows.
  const bool frame_shape = n >= 2 && IsClassByte(b[1]) && !(b[0] == kPing && n >= 3 && IsClassByte(b[2]));
  if (b[0] == kPing && !frame_shape) {
    kind = Kind::Ping;
    return 1;
  }
  if (!frame_shape && b[0] == protocol::kMagic[0]) {
    if (protocol::HasMagic(b, n)) return ReplySize(kind, settle);
    // One or two bytes that could still grow into the magic wait for more bytes instead of being
    // dropped.
    if (n < 3 && std::equal(b, b + n, protocol::kMagic)) return 0;
  }
  if (n < 2) return 0;
  // Without a class byte, only one byte is dropped and parsing resumes at the next, which lets the
  // stream resynchronise after garbage.
  if (!IsClassByte(b[1])) return 1;  // dropped
  if (n < protocol::kFrameHeader) return 0;
  const std::size_t length = protocol::FramePayloadLength(b);
  // An impossible length also costs just one byte, so a corrupt header cannot swallow a large
  // span.
  if (length > protocol::kMaxDevicePayload) return 1;
  const std::size_t size = length + protocol::kFrameOverhead;
  if (n < size) return 0;
  // A frame of slot 112 begins with "p" as a ping does; its CRC tells them apart.
  if (b[0] == kPing && !protocol::HasValidCrc(b, size)) {
    // Only the "p" is taken; the bytes after it are parsed again on the next pass.
    kind = Kind::Ping;
    return 1;
  }
  kind = Kind::Frame;
  return size;
}

std::size_t ReplyStream::ReplySize(Kind& kind, bool settle) {
  const std::size_t n = buffer_.size();
  // Expectations are tried in request order. One whose reply does not match the front bytes is
  // discarded and the next one tried, while a List expectation hands over to ListPartSize.
  while (!awaited_.empty()) {
    const Expectation& e = awaited_.front();
    if (e.what == Awaited::List) break;
    if (n < 4) return 0;
    if (e.what == Awaited::Echo) {
      const std::size_t k = std::min(n, e.echo.size());
      if (std::equal(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(k), e.echo.begin())) {
        // An echo that matches so far but is incomplete waits for more bytes.
        if (k < e.echo.size()) return 0;
        awaited_.pop_front();
        kind = Kind::Echo;
        return protocol::kCommandSize;
      }
    } else {
      const bool stats = e.what == Awaited::Stats;
      const auto code = static_cast<std::uint8_t>(stats ? BrokerCommandCode::GetStats : BrokerCommandCode::GetCounters);
      const std::size_t size = stats ? protocol::kStatsReplySize : protocol::kCountersReplySize;
      // Stats and counters replies are recognised by the command code in byte 3; a match then
      // waits until the fixed reply size is held.
      if (buffer_[3] == code) {
        if (n < size) return 0;
        awaited_.pop_front();
        kind = stats ? Kind::StatsReply : Kind::CountersReply;
        return size;
      }
    }
    awaited_.pop_front();  // a reply that never came (ExStat for a device without a session)
  }
  // Once no reply is awaited, a message starting with the magic is still parsed as a list part.
  const std::size_t size = ListPartSize(settle);
  if (size != 0) kind = Kind::ListPart;
  return size;
}

std::size_t ReplyStream::ListPartSize(bool settle) {
  const std::size_t n = buffer_.size();
  if (n < 4) return 0;
  const std::size_t entries = buffer_[3];
  // Byte 3 counts 8-byte entries after a 4-byte head. A later part of an open list also ends in a
  // 4-byte total and part number.
  bool trailer = list_parts_ > 0 && entries > 0;
  // A full first part may or may not carry that tail. With all its bytes held, the candidate total
  // and part are checked for plausibility. Short of them it waits, unless settling, when it is
  // taken as a single part.
  if (list_parts_ == 0 && entries == protocol::kListPartEntries) {
    if (n >= protocol::kFullListPartSize) {
      const std::uint16_t total = protocol::GetU16(&buffer_[kOnePartOf127]);
      const std::uint16_t part = protocol::GetU16(&buffer_[kOnePartOf127 + 2]);
      trailer = total > protocol::kListPartEntries && total <= kMaxListTotal && part < PartCount(total);
    } else if (n < kOnePartOf127 || !settle) {
      return 0;
    }
  }
  // Example: 3 entries with a tail give 8*3+8 = 32 bytes, with the total at bytes 28–29 and the
  // part at 30–31. If the total needs two parts and the part is 1, then 1+1 >= 2 and the list is
  // done.
  const std::size_t size = 8 * entries + (trailer ? 8 : 4);
  if (n < size) return 0;
  bool done = !trailer;
  if (trailer) {
    const std::uint16_t total = protocol::GetU16(&buffer_[size - 4]);
    const std::uint16_t part = protocol::GetU16(&buffer_[size - 2]);
    list_parts_ = PartCount(total);
    done = part + 1 >= list_parts_;
  }
  // Closing a list clears list_parts_ and removes the List expectation, so the next awaited reply
  // can match.
  if (done) {
    list_parts_ = 0;
    if (!awaited_.empty()) awaited_.pop_front();
  }
  return size;
}

}  // namespace tarv::quelm
