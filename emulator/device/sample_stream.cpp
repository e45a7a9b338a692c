#include "emulator/device/sample_stream.h"

#include <algorithm>
#include <string_view>

#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

using namespace protocol;

const std::vector<std::uint32_t>& AwkwardDeviceIds() {
  static const std::vector<std::uint32_t> ids = {0,          0xFFFFFFFF, 32,         0x00540000, 0x00726F51,
                                                 0x45555254, 5505315,    4587811,    5570559,    21386581,
                                                 33554723,   0x41414141, 0x4245534C, 0x07000042, 0x20202020};
  return ids;
}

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

namespace {

class Drawer {
 public:
  explicit Drawer(const Chooser& below) : below_(below) {}

  std::uint8_t Byte() const { return static_cast<std::uint8_t>(below_(256)); }
  std::uint32_t Word() const { return static_cast<std::uint32_t>(below_(1u << 16) << 16 | below_(1u << 16)); }

  Bytes Identification(std::uint32_t device_id, bool long_one, std::uint32_t serial) const {
    DeviceIdPacket p;
    p.id_state = static_cast<std::uint8_t>(below_(20));
    p.device_id = device_id;
    p.has_serial = long_one;
    p.factory_serial = long_one ? serial : 0;
    return BuildDeviceIdPacket(p);
  }

  // A payload of what answers hold: random bytes, zeros, spaces, text, text holding "Qor" or the DeviceId,
  // and with own_packets the device's identification or a whole frame of it.
  Bytes Payload(std::uint32_t device_id, std::size_t max, bool own_packets) const {
    Bytes p(below_(max + 1));
    const std::size_t kind = below_(own_packets ? 8 : 6);
    for (auto& b : p) b = kind == 1 ? 0 : kind == 2 ? ' ' : kind >= 3 ? static_cast<std::uint8_t>('a' + below_(26)) : Byte();
    Bytes inner;
    Bytes id(4);
    PutU32(id.data(), device_id);
    if (kind == 4) {
      inner = {'Q', 'o', 'r'};
    } else if (kind == 5) {
      inner = id;
    } else if (kind == 6) {
      inner = Identification(device_id, below_(2) != 0, Word());
    } else if (kind == 7) {
      inner = Answer(device_id, 40, false);
    }
    if (!inner.empty() && inner.size() <= p.size()) {
      const std::size_t at = below_(p.size() - inner.size() + 1);
      std::copy(inner.begin(), inner.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return p;
  }

  Bytes Answer(std::uint32_t device_id, std::size_t max_payload, bool own_packets = true) const {
    TransitFrame f;
    f.slot = Byte();
    f.frame_class = below_(2) ? FrameClass::A : FrameClass::B;
    f.device_id = device_id;
    f.port = static_cast<std::uint8_t>(below_(4));
    f.baud_index = static_cast<std::uint8_t>(below_(kBaudIndexCount));
    f.payload = Payload(device_id, max_payload, own_packets);
    return BuildTransitFrame(f);
  }

 private:
  const Chooser& below_;
};

}  // namespace

SampleStream MakeSampleStream(const Chooser& below, std::size_t max_items) {
  SampleStream s;
  const Drawer draw(below);
  const auto& awkward = AwkwardDeviceIds();
  s.device_id = below(4) == 0 ? awkward[below(awkward.size())] : draw.Word();
  if (below(2)) s.serial = draw.Word();
  bool long_ids = s.serial.has_value();
  const std::size_t items = 1 + below(max_items);
  bool after_answer = false, after_id = false;
  for (std::size_t i = 0; i < items; ++i) {
    std::size_t kind = below(15);
    if (kind == 3 && !after_answer) kind = 8;  // stray bytes follow an answer
    Bytes item;
    if (kind == 0) {
      const std::string_view text = below(2) ? "TRUE" : "FALSE";
      item.assign(text.begin(), text.end());
    } else if (kind <= 2) {
      if (below(8) == 0 && s.serial) long_ids = !long_ids;
      item = draw.Identification(s.device_id, long_ids, s.serial.value_or(0));
      s.ids.push_back(item);
    } else if (kind == 3) {
      if (below(2)) {
        item = {'\r', '\n'};
      } else {
        item.resize(1 + below(4));
        for (auto& b : item) b = draw.Byte();
      }
    } else if (kind == 4) {
      const Bytes whole = draw.Answer(s.device_id, below(2) ? kMaxDevicePayload : 300, false);
      if (below(2) || whole.size() == kFrameOverhead)
        item = FalseFrameStart(static_cast<std::uint16_t>(below(kMaxDevicePayload + 1)),
                               below(2) ? s.device_id : draw.Word(), draw.Byte());
      else
        item.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(12 + below(whole.size() - 12)));
      // After an identification a device may break off an answer; it sends no other device's bytes.
      if (after_id) PutU32(item.data() + 2, s.device_id);
      // A broken-off answer of its own, and the whole one written again.
      if (below(2) && FrameDeviceId(item.data()) == s.device_id) {
        const Bytes answer = draw.Answer(s.device_id, below(2) ? 1024 : 80);
        item.insert(item.end(), answer.begin(), answer.end());
        s.frames.push_back(answer);
      }
    } else if (kind == 5) {
      // A bad CRC: its client sees it; nothing of the device's own is inside.
      item = draw.Answer(s.device_id, 300, false);
      item[10 + below(item.size() - 10)] ^= static_cast<std::uint8_t>(1 + below(255));
    } else if (kind == 6) {
      // A keep-alive between two pieces of an answer, after its header.
      const Bytes answer = draw.Answer(s.device_id, 300);
      const Bytes keep = draw.Identification(s.device_id, long_ids, s.serial.value_or(0));
      // Not where the answer's last bytes are the keep-alive's first: the answer would check without it.
      std::size_t at = 0;
      do {
        at = protocol::kFrameHeader + below(answer.size() - protocol::kFrameHeader);
      } while (answer.size() - at <= keep.size() &&
               std::equal(answer.begin() + static_cast<std::ptrdiff_t>(at), answer.end(), keep.begin()));
      item.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(at));
      item.insert(item.end(), keep.begin(), keep.end());
      item.insert(item.end(), answer.begin() + static_cast<std::ptrdiff_t>(at), answer.end());
      s.frames.push_back(answer);
      s.ids.push_back(keep);
    } else if (kind == 14) {
      const Bytes answer = draw.Answer(s.device_id, below(2) ? 8 : 80);
      item = {draw.Byte()};
      item.insert(item.end(), answer.begin(), answer.end());
      s.frames.push_back(answer);
    } else {
      item = draw.Answer(s.device_id, kind == 7 ? kMaxDevicePayload : 80);
      s.frames.push_back(item);
    }
    after_answer = kind >= 5;
    after_id = kind == 1 || kind == 2;
    s.layout += std::string(" ") + "PIISXWKFFFFFFFY"[kind] + std::to_string(item.size());
    s.bytes.insert(s.bytes.end(), item.begin(), item.end());
    s.writes.push_back(s.bytes.size());
  }
  return s;
}

std::vector<SampleRead> SampleReads(const Chooser& below, const SampleStream& s) {
  std::vector<std::size_t> ends;
  switch (below(4)) {
    case 0:
      break;
    case 1:
      ends = s.writes;
      break;
    case 2:
      ends = SampleCuts(below, s.bytes.size());
      break;
    default: {
      const std::size_t segment = below(2) ? 536 : 1460;
      std::size_t from = 0;
      for (const std::size_t write : s.writes) {
        for (std::size_t at = from + segment; at < write; at += segment) ends.push_back(at);
        ends.push_back(write);
        from = write;
      }
    }
  }
  if (ends.empty() || ends.back() != s.bytes.size()) ends.push_back(s.bytes.size());
  std::vector<SampleRead> reads;
  std::int64_t at = 0;
  for (const std::size_t end : ends) {
    reads.push_back({end, at});
    at += below(12) == 0 ? 1200 + static_cast<std::int64_t>(below(1300)) : 50 + static_cast<std::int64_t>(below(850));
  }
  return reads;
}

std::vector<std::size_t> SampleCuts(const Chooser& below, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0;;) {
    const std::size_t how = below(4);
    at += how == 0 ? 1 : 1 + below(how == 1 ? 13 : 700);
    if (at >= size) return cuts;
    cuts.push_back(at);
  }
}

}  // namespace tarv::emu
