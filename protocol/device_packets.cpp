/*
 * Builds and parses the fixed-size packets of the device port and the feeds: identification
 * packets, contact records, time replies and refusals, device events and ping answers. Each
 * builder starts from WithMagic, a zeroed buffer with "Qor" in bytes 0-2, and writes its fields
 * little-endian with PutU32. Each parser checks the exact length and the magic before it reads
 * with GetU32, and returns nothing on any mismatch. BuildContactRecord and ParseTimeReply reuse
 * BuildDeviceIdPacket and IsRefusal, so they keep the same layouts as those functions.
 */
#include "protocol/device_packets.h"

#include <algorithm>

namespace tarv::protocol {
namespace {

Bytes WithMagic(std::size_t size) {
  // The zero fill supplies the six zero bytes of BuildRefusal and any byte that a builder leaves
  // unset.
  Bytes out(size, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
  return out;
}

}  // namespace

Bytes BuildDeviceIdPacket(const DeviceIdPacket& p) {
  Bytes out = WithMagic(p.has_serial ? 12 : 8);
  out[3] = p.id_state;
  PutU32(&out[4], p.device_id);
  if (p.has_serial) PutU32(&out[8], p.factory_serial);
  return out;
}

std::optional<DeviceIdPacket> ParseDeviceIdPacket(const std::uint8_t* data, std::size_t length) {
  if ((length != 8 && length != 12) || !HasMagic(data, length)) return std::nullopt;
  DeviceIdPacket p;
  p.id_state = data[3];
  p.device_id = GetU32(data + 4);
  p.has_serial = length == 12;
  p.factory_serial = p.has_serial ? GetU32(data + 8) : 0;
  return p;
}

Bytes BuildContactRecord(const DeviceIdPacket& p) {
  DeviceIdPacket full = p;
  full.has_serial = true;
  // Clears any serial carried by a packet without one, so the 12-byte record holds 0 in its
  // FactorySerial field.
  if (!p.has_serial) full.factory_serial = 0;
  return BuildDeviceIdPacket(full);
}

Bytes BuildTimeReply(const LocalDateTime& t) {
  Bytes out = WithMagic(kTimeReplySize);
  out[3] = static_cast<std::uint8_t>(t.day);
  out[4] = static_cast<std::uint8_t>(t.month);
  // The year goes out as one byte counted from 2000, so 2026 is sent as 26.
  out[5] = static_cast<std::uint8_t>(t.year - 2000);
  out[6] = static_cast<std::uint8_t>(t.hour);
  out[7] = static_cast<std::uint8_t>(t.minute);
  out[8] = static_cast<std::uint8_t>(t.second);
  return out;
}

Bytes BuildRefusal() { return WithMagic(kTimeReplySize); }

bool IsRefusal(const std::uint8_t* data, std::size_t length) {
  return length == kTimeReplySize && HasMagic(data, length) &&
         std::all_of(data + 3, data + kTimeReplySize, [](std::uint8_t b) { return b == 0; });
}

std::optional<LocalDateTime> ParseTimeReply(const std::uint8_t* data, std::size_t length) {
  // A body of all zeros is a refusal and not a date, so it yields nothing instead of day 0 of
  // month 0.
  if (length != kTimeReplySize || !HasMagic(data, length) || IsRefusal(data, length)) return std::nullopt;
  return LocalDateTime{2000 + data[5], data[4], data[3], data[6], data[7], data[8], 0};
}

Bytes BuildDeviceEvent(const DeviceEvent& e) {
  Bytes out = WithMagic(kDeviceEventSize);
  out[3] = static_cast<std::uint8_t>(e.code);
  PutU32(&out[4], e.device_id);
  PutU32(&out[8], e.factory_serial);
  return out;
}

std::optional<DeviceEvent> ParseDeviceEvent(const std::uint8_t* data, std::size_t length) {
  // Codes above 2 match no DeviceEventCode, so they are rejected.
  if (length != kDeviceEventSize || !HasMagic(data, length) || data[3] > 2) return std::nullopt;
  return DeviceEvent{static_cast<DeviceEventCode>(data[3]), GetU32(data + 4), GetU32(data + 8)};
}

bool IsDevicePingAnswer(const std::uint8_t* data, std::size_t length) {
  return (length == 4 && data[0] == 'T') || (length == 5 && data[0] == 'F');
}

}  // namespace tarv::protocol
