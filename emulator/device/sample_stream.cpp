#include "emulator/device/sample_stream.h"

#include "protocol/device_packets.h"
#include "protocol/transit_frame.h"

namespace tarv::emu {

using namespace protocol;

const std::vector<std::uint32_t>& AwkwardDeviceIds() {
  static const std::vector<std::uint32_t> ids = {5505315,    4587811,    5570559,    21386581,
                                                 33554723,   0x00726F51, 0x41414141, 0x4245534C,
                                                 0x45555254, 0x07000042, 0};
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

SampleStream MakeSampleStream(const Chooser& below, std::size_t max_items) {
  SampleStream s;
  const auto byte = [&] { return static_cast<std::uint8_t>(below(256)); };
  const auto word = [&] { return static_cast<std::uint32_t>(below(1u << 16) << 16 | below(1u << 16)); };
  const auto& awkward = AwkwardDeviceIds();
  s.device_id = below(4) == 0 ? awkward[below(awkward.size())] : word();
  s.id_size = below(2) ? 8 : 12;
  const auto answer = [&](std::size_t max_payload) {
    TransitFrame f;
    f.slot = byte();
    f.frame_class = below(2) ? FrameClass::A : FrameClass::B;
    f.device_id = s.device_id;
    f.port = static_cast<std::uint8_t>(below(4));
    f.baud_index = static_cast<std::uint8_t>(below(kBaudIndexCount));
    f.payload.resize(below(max_payload + 1));
    for (auto& p : f.payload) p = byte();
    return BuildTransitFrame(f);
  };
  std::vector<std::pair<std::size_t, std::size_t>> false_starts;  // offset, declared size
  const std::size_t items = 1 + below(max_items);
  bool after_answer = false, after_id = false;
  for (std::size_t i = 0; i < items; ++i) {
    std::size_t kind = below(12);
    if (kind == 3 && !after_answer) kind = 6;  // stray bytes follow an answer
    Bytes item;
    if (kind == 0) {
      const std::string text = below(2) ? "TRUE" : "FALSE";
      item.assign(text.begin(), text.end());
    } else if (kind <= 2) {
      DeviceIdPacket p;
      p.id_state = static_cast<std::uint8_t>(below(20));
      p.device_id = s.device_id;
      p.has_serial = s.id_size == 12;
      p.factory_serial = p.has_serial ? word() : 0;
      item = BuildDeviceIdPacket(p);
      s.ids.push_back(item);
    } else if (kind == 3) {
      if (below(2)) {
        item = {'\r', '\n'};
      } else {
        item.resize(1 + below(4));
        for (auto& b : item) b = byte();
      }
    } else if (kind == 4) {
      const Bytes whole = answer(below(2) ? kMaxDevicePayload : 300);
      if (below(2) || whole.size() == kFrameOverhead)
        item = FalseFrameStart(static_cast<std::uint16_t>(below(kMaxDevicePayload + 1)), below(2) ? s.device_id : word(),
                               byte());
      else
        item.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(12 + below(whole.size() - 12)));
      // After an identification a device may break off an answer; it sends no other device's bytes.
      if (after_id) PutU32(item.data() + 2, s.device_id);
      false_starts.emplace_back(s.bytes.size(), FramePayloadLength(item.data()) + kFrameOverhead);
    } else {
      item = answer(kind == 5 ? kMaxDevicePayload : 80);
      s.frames.push_back(item);
    }
    after_answer = kind > 4;
    after_id = kind == 1 || kind == 2;
    s.layout += std::string(" ") + "PIISXFFFFFFF"[kind] + std::to_string(item.size());
    s.bytes.insert(s.bytes.end(), item.begin(), item.end());
  }
  for (const auto& [at, size] : false_starts)
    if (at + size <= s.bytes.size() && HasValidCrc(s.bytes.data() + at, size) &&
        FrameDeviceId(s.bytes.data() + at) == s.device_id)
      s.false_start_checks = true;
  return s;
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
