/*
 * Draws a random byte stream of the kind a device sends its broker, and records how it was
 * written, so tests can check a stream parser against known packet boundaries. MakeSampleStream
 * picks a DeviceId and an optional serial, then loops over random item kinds. For each item it
 * asks a Drawer for the bytes and appends them through Write or WriteSplit, which keep the bytes,
 * packets, write ends, borders and layout in step. SampleReads turns the recorded write ends and
 * borders into timed reads, using SampleCuts for arbitrary cuts, and ReadHolding finds the read
 * that carries a given offset. Every choice goes through the one Chooser, so the same sequence of
 * choices reproduces the same stream.
 */
#include "emulator/device/sample_stream.h"

#include <algorithm>
#include <string_view>

#include "protocol/crc16.h"
#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

using namespace protocol;

// The list is built once, on the first call, and returned by reference; MakeSampleStream indexes
// it with below(size).
const std::vector<std::uint32_t>& AwkwardDeviceIds() {
  static const std::vector<std::uint32_t> ids = {0,          0xFFFFFFFF, 32,         0x00540000, 0x00726F51,
                                                 0x45555254, 5505315,    4587811,    5570559,    21386581,
                                                 33554723,   0x41414141, 0x4245534C, 0x07000042, 0x20202020};
  return ids;
}

// Builds a frame with an empty payload, then overwrites bytes 6 and 7 with n, low byte first, so
// the header declares n payload bytes that never follow.
Bytes FalseFrameStart(std::uint16_t n, std::uint32_t device_id, std::uint8_t slot) {
  TransitFrame f;
  f.slot = slot;
  f.device_id = device_id;
  f.port = 3;
  f.baud_index = 2;
  Bytes b = BuildTransitFrame(f);
  b[6] = static_cast<std::uint8_t>(n);
  b[7] = static_cast<std::uint8_t>(n >> 8);
  return b;
}

Bytes DeviceFrame(std::uint32_t device_id, std::uint8_t slot, const Bytes& payload) {
  TransitFrame f;
  f.slot = slot;
  f.device_id = device_id;
  f.port = 3;
  f.baud_index = 2;
  f.payload = payload;
  return BuildTransitFrame(f);
}

// The packet starts at the old stream size, spans exactly its own bytes and has no split. The
// write ends at the new size, and only an identification also adds a border at its end.
void Write(SampleStream& s, PacketKind kind, const Bytes& bytes) {
  s.packets.push_back({kind, s.bytes.size(), bytes.size(), bytes, 0});
  s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.end());
  s.writes.push_back(s.bytes.size());
  if (kind == PacketKind::Identification) s.borders.push_back(s.bytes.size());
  // The letter is the kind's position in "AWOSIPX", in the enum's order (Answer A, BadCrc W,
  // Foreign O, Stub S, Identification I, Ping P, Stray X), so a four-byte ping appends " P4".
  s.layout += std::string(" ") + "AWOSIPX"[static_cast<int>(kind)] + std::to_string(bytes.size());
}

// Makes three writes: the answer's first split bytes, the whole keep-alive, then the rest of the
// answer. For a 100-byte answer at offset 0, split 40 and an 8-byte keep-alive: the answer spans
// 108 bytes, the identification sits at 40, writes end at 40, 48 and 108, and 48 becomes a border.
// split must not exceed answer.size().
void WriteSplit(SampleStream& s, const Bytes& answer, std::size_t split, const Bytes& keep_alive) {
  const auto cut = answer.begin() + static_cast<std::ptrdiff_t>(split);
  const std::size_t at = s.bytes.size();
  s.packets.push_back({PacketKind::Answer, at, answer.size() + keep_alive.size(), answer, split});
  s.packets.push_back({PacketKind::Identification, at + split, keep_alive.size(), keep_alive, 0});
  s.bytes.insert(s.bytes.end(), answer.begin(), cut);
  s.writes.push_back(s.bytes.size());
  s.bytes.insert(s.bytes.end(), keep_alive.begin(), keep_alive.end());
  s.writes.push_back(s.bytes.size());
  s.borders.push_back(s.bytes.size());
  s.bytes.insert(s.bytes.end(), cut, answer.end());
  s.writes.push_back(s.bytes.size());
  s.layout += " K" + std::to_string(answer.size()) + "/" + std::to_string(split) + "+" + std::to_string(keep_alive.size());
}

namespace {

// Draws each kind of packet for one device from the shared Chooser, which it holds by reference,
// so the chooser must outlive it. The DeviceId and serial stamp the device's own packets and are
// avoided in other devices' packets.
class Drawer {
 public:
  Drawer(const Chooser& below, std::uint32_t device_id, std::optional<std::uint32_t> serial)
      : below_(below), id_(device_id), serial_(serial) {}

  std::uint8_t Byte() const { return static_cast<std::uint8_t>(below_(256)); }
  // Two 16-bit draws, the first shifted into the high half, give any 32-bit value.
  std::uint32_t Word() const { return static_cast<std::uint32_t>(below_(1u << 16) << 16 | below_(1u << 16)); }
  // Another device's DeviceId.
  std::uint32_t Other() const {
    const std::uint32_t w = Word();
    // Adding one on a clash keeps the result distinct; for an id_ of 0xFFFFFFFF it wraps to 0,
    // which is still different.
    return w == id_ ? w + 1 : w;
  }

  Bytes Identification(bool long_one) const {
    DeviceIdPacket p;
    // id_state is drawn from 0 to 19; a long packet without a known serial carries 0 as its
    // serial.
    p.id_state = static_cast<std::uint8_t>(below_(20));
    p.device_id = id_;
    p.has_serial = long_one;
    p.factory_serial = long_one ? serial_.value_or(0) : 0;
    return BuildDeviceIdPacket(p);
  }

  // A Modbus RTU answer of a meter: address, function 3, byte count, registers, CRC.
  Bytes Modbus(std::size_t max) const {
    Bytes m = {static_cast<std::uint8_t>(1 + below_(247)), 3};
    // The register byte count is even and up to 118, but capped at max minus the 5 fixed bytes
    // (address, function, count and two CRC bytes). For max 20 it is at most 15; for max 5 or less
    // it is 0.
    const std::size_t n = std::min<std::size_t>(2 * below_(60), max > 5 ? max - 5 : 0);
    m.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) m.push_back(Byte());
    // The two bytes are added first so that AppendCrc16 has room after the first size-2 bytes.
    m.resize(m.size() + 2);
    AppendCrc16(m.data(), m.size() - 2);
    return m;
  }

  // A payload of what answers hold: random bytes, zeros, spaces, text, Modbus, and inside it now and then
  // "Qor", "TRUE", "FALSE", the DeviceId, and with own_packets the device's identification, its frame starts
  // or whole frames of it, for the asker's slot or another.
  Bytes Payload(std::size_t max, std::uint8_t slot, bool own_packets) const {
    // The length is drawn from 0 to max. fill picks one content for all of it: random bytes,
    // zeros, spaces or lowercase letters, and the letters may be replaced by a Modbus answer.
    Bytes p(below_(max + 1));
    const std::size_t fill = below_(5);
    for (auto& b : p)
      b = fill == 0 ? Byte() : fill == 1 ? 0 : fill == 2 ? ' ' : static_cast<std::uint8_t>('a' + below_(26));
    if (fill == 4) {
      // When p has more than 5 bytes, the Modbus answer always fits and p shrinks to it. When p is
      // shorter, e.g. 3 bytes, the answer's 5 bytes don't fit and the letters stay.
      const Bytes m = Modbus(p.size());
      if (m.size() <= p.size()) p = m;
    }
    std::vector<Bytes> inner;
    const std::size_t count = below_(4);
    for (std::size_t i = 0; i < count; ++i) {
      Bytes id(4);
      PutU32(id.data(), id_);
      // Choices 0 to 4 are open to every payload, and 5 to 8 only with own_packets. Choice 4 adds
      // nothing. Choices 7 and 8 both land in default: a whole frame whose payload is drawn with
      // own_packets false, so frames nest at most one level deep.
      switch (below_(own_packets ? 9 : 5)) {
        case 0:
          inner.push_back({'Q', 'o', 'r'});
          break;
        case 1:
          inner.push_back(id);
          break;
        case 2:
          inner.push_back(below_(2) ? Bytes{'T', 'R', 'U', 'E'} : Bytes{'F', 'A', 'L', 'S', 'E'});
          break;
        case 3:
          inner.push_back(FalseFrameStart(static_cast<std::uint16_t>(below_(kMaxDevicePayload + 1)), Other(), Byte()));
          break;
        case 4:
          break;
        case 5:
          inner.push_back(Identification(serial_ && below_(2)));
          break;
        case 6:
          inner.push_back(FalseFrameStart(static_cast<std::uint16_t>(below_(kMaxDevicePayload + 1)), id_, Byte()));
          break;
        default:
          inner.push_back(DeviceFrame(id_, below_(2) ? slot : Byte(), Payload(below_(2) ? 8 : 60, slot, false)));
      }
    }
    // The inner items in order at random places, each whole where it fits.
    std::size_t at = 0;
    for (const auto& item : inner) {
      // Placement stops at the first item that no longer fits, so later items are dropped even if
      // they are small. Items overwrite bytes of p and never lengthen it.
      if (at + item.size() > p.size()) break;
      // The gap before an item is at most the room left after it, and at most 200, so items stay
      // in order without overlapping. For example, p of 50 bytes, at 10 and a 12-byte item give a
      // gap of 0 to 28.
      at += below_(std::min<std::size_t>(p.size() - at - item.size(), 200) + 1);
      std::copy(item.begin(), item.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
      at += item.size();
    }
    return p;
  }

  Bytes Answer(std::size_t max_payload, bool own_packets = true) const { return FrameOf(id_, max_payload, own_packets); }

  // Slot, frame class, port 0 to 3 and baud index are all random; nested frames in the payload
  // reuse this slot half the time.
  Bytes FrameOf(std::uint32_t device_id, std::size_t max_payload, bool own_packets) const {
    TransitFrame f;
    f.slot = Byte();
    f.frame_class = below_(2) ? FrameClass::A : FrameClass::B;
    f.device_id = device_id;
    f.port = static_cast<std::uint8_t>(below_(4));
    f.baud_index = static_cast<std::uint8_t>(below_(kBaudIndexCount));
    f.payload = Payload(max_payload, f.slot, own_packets);
    return BuildTransitFrame(f);
  }

  std::size_t AnswerSize() const {
    // Returns 80 half the time, and kMaxDevicePayload, 1141 or 300 a sixth of the time each.
    switch (below_(6)) {
      case 0:
        return kMaxDevicePayload;
      case 1:
        return 1141;
      case 2:
        return 300;
      default:
        return 80;
    }
  }

  // The first bytes of an answer broken off: short by 1 to 7 bytes, its header and a few more, or any.
  Bytes Stub() const {
    const Bytes whole = Answer(AnswerSize(), below_(8) == 0);
    std::size_t size = 0;
    switch (below_(3)) {
      case 0:
        // Drops the last 1 to 7 bytes, fewer for a shorter answer; a 100-byte answer gives a stub
        // of 93 to 99 bytes.
        size = whole.size() - 1 - below_(std::min<std::size_t>(7, whole.size() - 1));
        break;
      case 1:
        size = std::min(whole.size() - 1, kFrameOverhead + below_(8));
        break;
      default:
        size = 1 + below_(whole.size() - 1);
    }
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  }

  Bytes Stray() const {
    // Returns CR LF half the time, a false start of another device a quarter of the time, and 1 to
    // 4 random bytes otherwise.
    switch (below_(4)) {
      case 0:
      case 1:
        return {'\r', '\n'};
      case 2:
        return FalseFrameStart(static_cast<std::uint16_t>(below_(kMaxDevicePayload + 1)), Other(), Byte());
      default: {
        Bytes b(1 + below_(4));
        for (auto& x : b) x = Byte();
        return b;
      }
    }
  }

 private:
  const Chooser& below_;
  std::uint32_t id_;
  std::optional<std::uint32_t> serial_;
};

}  // namespace

SampleStream MakeSampleStream(const Chooser& below, std::size_t max_items) {
  SampleStream s;
  const auto& awkward = AwkwardDeviceIds();
  // A quarter of the time the DeviceId comes from AwkwardDeviceIds. Half the time a serial is
  // drawn, and long_ids starts out following it, so a device without a serial writes only 8-byte
  // identifications.
  s.device_id = below(4) == 0 ? awkward[below(awkward.size())] : static_cast<std::uint32_t>(below(1u << 16) << 16 | below(1u << 16));
  if (below(2)) s.serial = static_cast<std::uint32_t>(below(1u << 16) << 16 | below(1u << 16));
  const Drawer draw(below, s.device_id, s.serial);
  bool long_ids = s.serial.has_value();
  const std::size_t items = 1 + below(max_items);
  bool after_stub = false;
  for (std::size_t i = 0; i < items; ++i) {
    // After a stub the device mostly writes its next answer.
    std::size_t kind = after_stub && below(3) != 0 ? 12 : below(20);
    after_stub = false;
    // The kind, out of 20: 0 ping, 1 to 3 identification, 4 and 5 stray, 6 and 7 stub, 8 bad CRC,
    // 9 split answer, 10 foreign frame, 11 answer of kMaxDevicePayload, 12 to 19 answer of
    // AnswerSize. After a stub, the kind is forced to 12 two times in three.
    if (kind == 0) {
      const std::string_view text = below(2) ? "TRUE" : "FALSE";
      Write(s, PacketKind::Ping, Bytes(text.begin(), text.end()));
    } else if (kind <= 3) {
      // The form flips in one identification out of eight, only when a serial exists, and stays
      // flipped for later ones.
      if (below(8) == 0 && s.serial) long_ids = !long_ids;
      Write(s, PacketKind::Identification, draw.Identification(long_ids));
      // A keep-alive that a line's CR LF or noise follows.
      if (below(3) == 0) Write(s, PacketKind::Stray, draw.Stray());
    } else if (kind <= 5) {
      Write(s, PacketKind::Stray, draw.Stray());
    } else if (kind <= 7) {
      Write(s, PacketKind::Stub, draw.Stub());
      after_stub = true;
    } else if (kind == 8) {
      Bytes bad = draw.Answer(below(2) ? 300 : 1141, below(4) == 0);
      // XOR with 1 to 255 always changes one byte at or past kFrameHeader. The header stays
      // intact, so the frame still starts correctly but no longer checks.
      bad[kFrameHeader + below(bad.size() - kFrameHeader)] ^= static_cast<std::uint8_t>(1 + below(255));
      Write(s, PacketKind::BadCrc, bad);
    } else if (kind == 9) {
      const Bytes answer = draw.Answer(below(2) ? 300 : 1141);
      const Bytes keep = draw.Identification(long_ids);
      // Not where the answer's last bytes are the keep-alive's first: the answer would check without it.
      std::size_t at = 0;
      do {
        // Each draw puts the cut at or after the header. The loop repeats only while the answer's
        // tail is no longer than the keep-alive and equals its first bytes, e.g. a 3-byte tail
        // matching the keep-alive's first 3 bytes.
        at = kFrameHeader + below(answer.size() - kFrameHeader);
      } while (answer.size() - at <= keep.size() &&
               std::equal(answer.begin() + static_cast<std::ptrdiff_t>(at), answer.end(), keep.begin()));
      WriteSplit(s, answer, at, keep);
    } else if (kind == 10) {
      // A foreign frame carries none of the device's own packets; a quarter of them get a changed
      // last byte and are still recorded as Foreign.
      Bytes frame = draw.FrameOf(draw.Other(), 300, false);
      if (below(4) == 0) frame.back() ^= 0x5A;
      Write(s, PacketKind::Foreign, frame);
    } else {
      Write(s, PacketKind::Answer, draw.Answer(kind == 11 ? kMaxDevicePayload : draw.AnswerSize()));
    }
    // The answer after a stub: a link's read may end a few bytes into it.
    const auto& last = s.packets.back();
    // Only a plain Answer right after a Stub matches here. A split answer's last packet is its
    // identification, so it never matches. The border falls 1 to 7 bytes past the answer's start.
    if (s.packets.size() > 1 && last.kind == PacketKind::Answer && s.packets[s.packets.size() - 2].kind == PacketKind::Stub)
      s.borders.push_back(last.at + 1 + below(7));
  }
  return s;
}

std::vector<SampleRead> SampleReads(const Chooser& below, const SampleStream& s) {
  std::vector<std::size_t> ends;
  const std::size_t how = below(4);
  switch (how) {
    case 0:
      // The whole stream comes in one read, apart from block splitting; no borders are added in
      // this case.
      break;
    case 1:
      ends = s.writes;
      break;
    case 2:
      ends = SampleCuts(below, s.bytes.size());
      break;
    default: {
      // Each write is cut into segments counted from the previous write's end, and every write end
      // is kept. For example, a write from 0 to 1200 with 536-byte segments gives ends 536, 1072
      // and 1200.
      const std::size_t segment = below(2) ? 536 : 1460;
      std::size_t from = 0;
      for (const std::size_t write : s.writes) {
        for (std::size_t at = from + segment; at < write; at += segment) ends.push_back(at);
        ends.push_back(write);
        from = write;
      }
    }
  }
  if (how != 0)
    for (const std::size_t border : s.borders)
      if (below(2)) ends.push_back(border);
  // Sorting and removing duplicates keeps the ends strictly increasing. Ends at or past the stream
  // size are dropped and the size is appended, so the last read always ends at the stream's end.
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  while (!ends.empty() && ends.back() >= s.bytes.size()) ends.pop_back();
  ends.push_back(s.bytes.size());
  std::vector<SampleRead> reads;
  std::int64_t at = 0;
  for (const std::size_t end : ends) {
    // The broker reads at most a block at a time: what came at once, block after block.
    for (std::size_t from = reads.empty() ? 0 : reads.back().end; end - from > kMaxReadBlock; from += kMaxReadBlock)
      reads.push_back({from + kMaxReadBlock, at});
    // Block reads share the time of the end they lead up to. With 2048-byte blocks, reaching 5000
    // from 0 gives reads ending at 2048, 4096 and 5000, all at one time.
    reads.push_back({end, at});
    // Time advances after each end: 1 time in 150 by 3000 to 3999 ms, 12 in 150 by 1200 to 2899
    // ms, and otherwise by 50 to 899 ms. The first reads come at 0.
    const std::size_t gap = below(150);
    at += gap == 0 ? 3000 + static_cast<std::int64_t>(below(1000))
          : gap < 13 ? 1200 + static_cast<std::int64_t>(below(1700))
                    : 50 + static_cast<std::int64_t>(below(850));
  }
  return reads;
}

std::vector<std::size_t> SampleCuts(const Chooser& below, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0;;) {
    const std::size_t how = below(4);
    // A step is 1 byte a quarter of the time, 1 to 13 bytes a quarter of the time, and 1 to 700
    // bytes half the time. Cuts rise strictly and stay below size; the list is empty when the
    // first step already reaches size.
    at += how == 0 ? 1 : 1 + below(how == 1 ? 13 : 700);
    if (at >= size) return cuts;
    cuts.push_back(at);
  }
}

const SampleRead& ReadHolding(const std::vector<SampleRead>& reads, std::size_t at) {
  // upper_bound finds the first read whose end lies beyond at. This needs reads sorted by end,
  // with at below the last end, as SampleReads gives for offsets inside the stream.
  return *std::upper_bound(reads.begin(), reads.end(), at, [](std::size_t x, const SampleRead& r) { return x < r.end; });
}

}  // namespace tarv::emu
