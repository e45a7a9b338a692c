/*
 * Emulates the device side of the broker link. Incoming bytes gather in pending_, and Feed calls
 * TakeOne until the front of the buffer holds no complete message. TakeOne recognises a transit
 * frame by its class byte, a reply that begins with kMagic, or the ping text, and it removes what
 * it took. Frames are answered through AnswerFrames: the serial peer is tried first, then
 * AnswerFrame's reply mode, then the configured answer size and count. SplitMessage and ParseHex
 * serve the command-line program.
 */
#include "emulator/device/device_model.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/cp1251.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

using namespace tarv::protocol;

const char* const kDefaultStatsText =
    "SIM800 [0d 1h 2m 3s] [5] 123.45р start 8h stop 20h clk:26/12/15,19:40:00 V2.051 {10.0.0.1:502} 17 0101";

DeviceModel::DeviceModel(DeviceConfig config) : config_(std::move(config)) {}

Bytes DeviceModel::IdPacket() const {
  // The last field tells the builder whether a serial is present; value_or(0) only fills the field
  // when there is none.
  return BuildDeviceIdPacket({config_.id_state, config_.device_id, config_.factory_serial.value_or(0),
                              config_.factory_serial.has_value()});
}

std::vector<Received> DeviceModel::Feed(const std::uint8_t* data, std::size_t length) {
  // Bytes left over from earlier calls come first, so a message split across reads is put back
  // together.
  pending_.insert(pending_.end(), data, data + length);
  std::vector<Received> out;
  while (auto r = TakeOne()) out.push_back(std::move(*r));
  return out;
}

std::optional<Received> DeviceModel::TakeOne() {
  // Two bytes are the least needed to tell the message kinds apart.
  if (pending_.size() < 2) return std::nullopt;
  const std::uint8_t* p = pending_.data();
  std::size_t size = 0;
  Received r{Received::Kind::Unknown, {}, {}};
  if (IsFrameClass(p[1])) {
    // The payload length is only read once a whole frame's fixed part has arrived.
    if (pending_.size() < kFrameOverhead) return std::nullopt;
    size = FramePayloadLength(p) + kFrameOverhead;
    if (pending_.size() < size) return std::nullopt;
    r.kind = Received::Kind::Frame;
    r.line = "frame slot=" + std::to_string(p[0]) + " class=" + static_cast<char>(p[1]) +
             " port=" + std::to_string(p[8]) + " len=" + std::to_string(FramePayloadLength(p));
    if (config_.show_payload) {
      static constexpr char kDigits[] = "0123456789abcdef";
      r.line += " data=";
      // The payload runs from kFrameHeader to two bytes before the frame's end.
      for (const std::uint8_t* b = p + kFrameHeader; b < p + size - 2; ++b) {
        r.line += kDigits[*b >> 4];
        r.line += kDigits[*b & 15];
      }
    }
    // Only the low four bits of byte 8 name the port, so the port is compared after masking.
    if (config_.reply == ReplyMode::Console && p[1] == static_cast<std::uint8_t>(FrameClass::A) &&
        (p[8] & 0x0F) == static_cast<std::uint8_t>(TARVPort::CONSOLE)) {
      // The command as the console takes it, so that a test can count what the device heard.
      std::string command(p + kFrameHeader, p + size - 2);
      while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.pop_back();
      // Control characters become dots so that the event stays on one printed line.
      for (char& c : command)
        if (static_cast<unsigned char>(c) < 0x20) c = '.';  // one event, one line
      r.line += " console=" + command;
    }
    auto answers = AnswerFrames(p, size);
    if (!answers.empty()) {
      r.answer = std::move(answers.front());
      for (std::size_t i = 1; i < answers.size(); ++i) {
        // With answers_apart, each extra copy is written on its own; otherwise all copies go out
        // in a single write.
        if (config_.answers_apart)
          r.further.push_back(std::move(answers[i]));
        else
          r.answer.insert(r.answer.end(), answers[i].begin(), answers[i].end());
      }
    }
  } else if (p[0] == kMagic[0] && p[1] == kMagic[1]) {
    size = kTimeReplySize;
    if (pending_.size() < size) return std::nullopt;
    // A refusal is tested before the time reply, so a message matching both is reported as a
    // refusal.
    if (IsRefusal(p, size)) {
      r.kind = Received::Kind::Refusal;
      r.line = "refused";
    } else if (auto t = ParseTimeReply(p, size)) {
      r.kind = Received::Kind::Time;
      r.line = "time " + FormatDateTime(*t);
    } else {
      r.line = "unknown len=9";
    }
  } else if (pending_.size() >= kDevicePing.size() &&
             std::string_view(reinterpret_cast<const char*>(p), kDevicePing.size()) == kDevicePing) {
    size = kDevicePing.size();
    r.kind = Received::Kind::Ping;
    r.line = "ping";
    r.answer.assign(config_.ping_answer.begin(), config_.ping_answer.end());
  } else if (p[0] == kDevicePing[0] && p[1] == kDevicePing[1] && pending_.size() < kDevicePing.size()) {
    return std::nullopt;
  } else {
    // Nothing known starts here: give up what has arrived.
    size = pending_.size();
    r.line = "unknown len=" + std::to_string(size);
  }
  // Only the recognised message is removed, so whatever follows is parsed on the next call.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
  return r;
}

Bytes DeviceModel::AnswerFrame(const std::uint8_t* request, std::size_t length) {
  TransitFrame answer{request[0], static_cast<FrameClass>(request[1]), FrameDeviceId(request),
                      FramePort(request), FrameBaudIndex(request), {}};
  if (answer.frame_class == FrameClass::B) {
    // A class B frame is answered only when its payload is the single byte 0x02; anything else
    // gets no answer.
    if (length != kFrameOverhead + 1 || request[kFrameHeader] != 0x02) return {};
    // The statistics text is converted from UTF-8 to Windows-1251 before it is sent.
    const std::string text = platform::Utf8ToCp1251(config_.stats_text);
    answer.payload.push_back(kStatsAnswerCode);
    answer.payload.insert(answer.payload.end(), text.begin(), text.end());
    return BuildTransitFrame(answer);
  }
  const bool console_port = (FramePort(request) & 0x0F) == static_cast<std::uint8_t>(TARVPort::CONSOLE);
  switch (config_.reply) {
    case ReplyMode::Console:
      if (console_port) {
        // The high four bits of byte 8 are the monitor's sequence; the answer keeps them.
        const std::string text = console_.Answer(std::string(request + kFrameHeader, request + length - 2));
        answer.payload.assign(text.begin(), text.end());
        break;
      }
      // In console mode, frames for any port other than CONSOLE get the echo.
      [[fallthrough]];
    case ReplyMode::Echo:
      answer.payload.assign(request + kFrameHeader, request + length - 2);
      break;
    case ReplyMode::Fixed:
      answer.payload = config_.fixed_payload;
      break;
    case ReplyMode::None:
      return {};
  }
  return BuildTransitFrame(answer);
}

std::optional<std::vector<Bytes>> DeviceModel::PeerFrames(const std::uint8_t* request, std::size_t length) {
  const auto port = static_cast<TARVPort>(FramePort(request) & 0x0F);
  // Only class A frames for RS485 or RS232 go to the peer, and only when a peer function is set.
  if (!config_.peer || static_cast<FrameClass>(request[1]) != FrameClass::A ||
      (port != TARVPort::RS485 && port != TARVPort::RS232))
    return std::nullopt;
  const auto got = config_.peer(port, FrameBaudIndex(request), Bytes(request + kFrameHeader, request + length - 2));
  if (!got) return std::nullopt;
  // Bytes 0, 2-5, 8 and 9 as the request had them; an empty payload tells of a silent peer and ends the
  // broker's busy wait.
  TransitFrame answer{request[0], FrameClass::A, FrameDeviceId(request), FramePort(request), FrameBaudIndex(request), {}};
  std::vector<Bytes> frames;
  std::size_t at = 0;
  // The do-while makes even an empty answer yield one frame with an empty payload. A 5000-byte
  // answer becomes payloads of 2047, 2047 and 906 bytes.
  do {
    const std::size_t n = std::min(kMaxDevicePayload, got->size() - at);
    answer.payload.assign(got->begin() + static_cast<std::ptrdiff_t>(at),
                          got->begin() + static_cast<std::ptrdiff_t>(at + n));
    frames.push_back(BuildTransitFrame(answer));
    at += n;
  } while (at < got->size());
  return frames;
}

std::vector<Bytes> DeviceModel::AnswerFrames(const std::uint8_t* request, std::size_t length) {
  // A peer's answer is used as it is, without answer_size or answer_count.
  if (auto frames = PeerFrames(request, length)) return std::move(*frames);
  Bytes first = AnswerFrame(request, length);
  // No answer, and any answer that is not class A, goes back as it is, without resizing or copies.
  if (first.empty() || static_cast<FrameClass>(request[1]) != FrameClass::A) return {first};
  if (config_.answer_size) {
    auto frame = ParseTransitFrame(first.data(), first.size());
    // The size is capped at kMaxDevicePayload. The reply's bytes repeat to fill it: a reply "abc"
    // with size 7 gives "abcabca", and an empty reply gives 0, 1, 2 and so on.
    Bytes payload(std::min(*config_.answer_size, kMaxDevicePayload));
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = frame->payload.empty() ? static_cast<std::uint8_t>(i) : frame->payload[i % frame->payload.size()];
    frame->payload = std::move(payload);
    first = BuildTransitFrame(*frame);
  }
  // answer_count copies of the same frame, at least one.
  return std::vector<Bytes>(static_cast<std::size_t>(std::max(config_.answer_count, 1)), first);
}

std::vector<Bytes> SplitMessage(const Bytes& message, std::size_t n) {
  // The first piece carries at least a frame start, so the broker can tell that a frame begins.
  const std::size_t size = message.size();
  n = std::max<std::size_t>(n, 1);
  // The first piece is size/n bytes but never less than kFrameOverhead. For 100 bytes in 4 pieces
  // the borders are 0, 25, 50, 75, 100. For 20 bytes in 4 pieces, first is 12 and the rest is 8,
  // giving borders 0, 12, 14, 17, 20.
  const std::size_t first = std::min(size, std::max(kFrameOverhead, size / n));
  std::vector<std::size_t> borders = {0, first};
  const std::size_t rest = size - first;
  // The rest is never cut into more pieces than it has bytes. When the first piece takes the whole
  // message, k is 0 and one piece comes back.
  const std::size_t k = std::min(n - 1, rest);
  for (std::size_t i = 1; i <= k; ++i) borders.push_back(first + rest * i / k);
  std::vector<Bytes> pieces;
  for (std::size_t i = 0; i + 1 < borders.size(); ++i)
    pieces.emplace_back(message.begin() + static_cast<std::ptrdiff_t>(borders[i]),
                        message.begin() + static_cast<std::ptrdiff_t>(borders[i + 1]));
  return pieces;
}

std::optional<Bytes> ParseHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      // The first digit of each pair becomes the high four bits.
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace tarv::emu
