/*
 * Builds and parses the fixed-size binary messages exchanged with the broker: commands, parts of
 * the device list, and the stats, counters, registration-count and serial replies. It also builds
 * a few frames sent toward devices. Broker messages begin with kMagic, with byte 3 set to a code
 * or a count. Parsers return nullopt unless the length matches exactly and HasMagic holds. Fields
 * sit at fixed offsets through PutU16/PutU32 and GetU16/GetU32. Device frames carry a slot, a
 * FrameClass, the device id and a length, and end with AppendCrc16.
 */
#include "protocol/broker_command.h"

#include <algorithm>

#include "protocol/crc16.h"
#include "protocol/transit_frame.h"

namespace tarv::protocol {
namespace {

// A zero-filled buffer of size bytes, with kMagic copied to the front and byte 3 overwritten by
// code.
Bytes WithMagic(std::size_t size, std::uint8_t code) {
  Bytes out(size, 0);
  std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
  out[3] = code;
  return out;
}

bool IsReply(const std::uint8_t* data, std::size_t length, std::size_t size) {
  return length == size && HasMagic(data, length);
}

// Packs a value from 0 to 99 into two decimal nibbles: 47 gives (4 << 4) | 7 = 0x47.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

Bytes BuildBrokerCommand(BrokerCommandCode code, std::uint32_t parameter) {
  Bytes out = WithMagic(kCommandSize, static_cast<std::uint8_t>(code));
  PutU32(&out[4], parameter);
  return out;
}

std::optional<BrokerCommand> ParseBrokerCommand(const std::uint8_t* data, std::size_t length) {
  if (length != kCommandSize || !HasMagic(data, length)) return std::nullopt;
  // Any code byte is accepted here; the caller decides what it means.
  return BrokerCommand{data[3], GetU32(data + 4)};
}

std::vector<Bytes> BuildDeviceListParts(const std::vector<DeviceListEntry>& entries) {
  const std::size_t n = entries.size();
  // Up to kListPartEntries entries fit in one part without a trailer: a 4-byte head, then 8 bytes
  // per entry (device id, factory serial), with the count in byte 3.
  if (n <= kListPartEntries) {
    Bytes part = WithMagic(4 + 8 * n, static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      PutU32(&part[4 + 8 * i], entries[i].device_id);
      PutU32(&part[8 + 8 * i], entries[i].factory_serial);
    }
    return {part};
  }
  std::vector<Bytes> parts;
  // Longer lists are split. Each part carries its own count in byte 3, and a trailing word holds
  // the part number and the total.
  const std::size_t count = DeviceListPartCount(n);
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t first = p * kListPartEntries;
    const std::size_t k = std::min(kListPartEntries, n - first);
    Bytes part = WithMagic(4 + 8 * k + 4, static_cast<std::uint8_t>(k));
    for (std::size_t i = 0; i < k; ++i) {
      PutU32(&part[4 + 8 * i], entries[first + i].device_id);
      PutU32(&part[8 + 8 * i], entries[first + i].factory_serial);
    }
    // Part p goes in the high 16 bits and the total in the low 16: p = 1, n = 300 gives
    // 0x0001012C. A total above 65535 keeps only its low 16 bits.
    PutU32(&part[4 + 8 * k], static_cast<std::uint32_t>((p << 16) | (n & 0xFFFF)));
    parts.push_back(std::move(part));
  }
  return parts;
}

std::optional<DeviceListPart> ParseDeviceListPart(const std::uint8_t* data, std::size_t length) {
  if (length < 4 || !HasMagic(data, length)) return std::nullopt;
  const std::size_t k = data[3];
  // A count above kListPartEntries is refused before any length arithmetic.
  if (k > kListPartEntries) return std::nullopt;
  DeviceListPart part;
  // The length alone shows whether a trailer is present: for k = 2, 20 bytes means none, 24 means
  // one, and any other length is refused.
  if (length == 4 + 8 * k + 4) {
    part.has_trailer = true;
    part.total = GetU16(data + 4 + 8 * k);
    part.part = GetU16(data + 6 + 8 * k);
  } else if (length != 4 + 8 * k) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < k; ++i)
    part.entries.push_back({GetU32(data + 4 + 8 * i), GetU32(data + 8 + 8 * i)});
  return part;
}

Bytes BuildStatsReply(const BrokerStatsReply& r) {
  // The reply's byte 3 is the GetStats code, and its fields fill offsets 4 to 31.
  Bytes out = WithMagic(kStatsReplySize, static_cast<std::uint8_t>(BrokerCommandCode::GetStats));
  PutU32(&out[4], r.devices);
  PutU32(&out[8], r.max_devices);
  PutU16(&out[12], r.max_clients);
  PutU16(&out[14], r.version);
  PutU32(&out[16], r.max_devices_time);
  PutU32(&out[20], r.max_clients_time);
  PutU32(&out[24], r.clients);
  PutU32(&out[28], r.start_time);
  return out;
}

std::optional<BrokerStatsReply> ParseStatsReply(const std::uint8_t* d, std::size_t length) {
  // Both the exact length and the GetStats code byte must match.
  if (!IsReply(d, length, kStatsReplySize) || d[3] != static_cast<std::uint8_t>(BrokerCommandCode::GetStats))
    return std::nullopt;
  return BrokerStatsReply{GetU32(d + 4),  GetU32(d + 8),  GetU16(d + 12), GetU16(d + 14),
                          GetU32(d + 16), GetU32(d + 20), GetU32(d + 24), GetU32(d + 28)};
}

Bytes BuildCountersReply(const BrokerCountersReply& r) {
  Bytes out = WithMagic(kCountersReplySize, static_cast<std::uint8_t>(BrokerCommandCode::GetCounters));
  PutU32(&out[4], r.client_connections);
  PutU32(&out[8], r.device_connections);
  PutU32(&out[12], r.devices);
  PutU32(&out[16], r.exceptions);
  PutU32(&out[20], r.last_restart_time);
  // One word holds restart_count in its low 24 bits and restart_reason in its top 8; a count above
  // 0x00FFFFFF loses its high bits.
  PutU32(&out[24], (r.restart_count & 0x00FFFFFF) | (static_cast<std::uint32_t>(r.restart_reason) << 24));
  PutU32(&out[28], r.limit_excepts);
  return out;
}

std::optional<BrokerCountersReply> ParseCountersReply(const std::uint8_t* d, std::size_t length) {
  if (!IsReply(d, length, kCountersReplySize) ||
      d[3] != static_cast<std::uint8_t>(BrokerCommandCode::GetCounters))
    return std::nullopt;
  BrokerCountersReply r;
  r.client_connections = GetU32(d + 4);
  r.device_connections = GetU32(d + 8);
  r.devices = GetU32(d + 12);
  r.exceptions = GetU32(d + 16);
  r.last_restart_time = GetU32(d + 20);
  r.restart_count = GetU32(d + 24) & 0x00FFFFFF;
  // The reason is read back from byte 27 as the byte that holds it in the word at offset 24.
  r.restart_reason = d[27];
  r.limit_excepts = GetU32(d + 28);
  return r;
}

Bytes BuildRegCountsReply(const RegCountsReply& r) {
  Bytes out = WithMagic(kRegCountsReplySize, static_cast<std::uint8_t>(BrokerCommandCode::GetRegCounts));
  out[4] = r.slot;
  // Byte 5 carries the value of request_byte5, kept as it is in the reply.
  out[5] = r.request_byte5;
  PutU16(&out[6], r.since_test);
  PutU32(&out[8], r.total);
  return out;
}

std::optional<RegCountsReply> ParseRegCountsReply(const std::uint8_t* d, std::size_t length) {
  if (!IsReply(d, length, kRegCountsReplySize) ||
      d[3] != static_cast<std::uint8_t>(BrokerCommandCode::GetRegCounts))
    return std::nullopt;
  return RegCountsReply{d[4], d[5], GetU16(d + 6), GetU32(d + 8)};
}

Bytes BuildDeviceSerialReply(const DeviceSerialReply& r) {
  // Here byte 3 is kSerialFound or kSerialNotFound rather than a command code, and a not-found
  // reply always carries serial 0.
  Bytes out = WithMagic(kDeviceSerialReplySize, r.found ? kSerialFound : kSerialNotFound);
  PutU32(&out[4], r.device_id);
  PutU32(&out[8], r.found ? r.factory_serial : 0);
  return out;
}

std::optional<DeviceSerialReply> ParseDeviceSerialReply(const std::uint8_t* d, std::size_t length) {
  if (!IsReply(d, length, kDeviceSerialReplySize) || (d[3] != kSerialFound && d[3] != kSerialNotFound))
    return std::nullopt;
  const bool found = d[3] == kSerialFound;
  // Whatever bytes 8 to 11 hold, a not-found reply parses with serial 0.
  return DeviceSerialReply{found, GetU32(d + 4), found ? GetU32(d + 8) : 0};
}

// Builds a header-only not-found answer to a device frame. It copies bytes 0, 2–5, 8 and 9 of
// frame, adds kNotFoundFlag to byte 1 (wrapping in 8 bits), and leaves the length at 6–7 zero. The
// CRC over the first kFrameHeader bytes goes at the end. frame must hold at least 10 bytes.
Bytes BuildNotFoundFrame(const std::uint8_t* frame) {
  Bytes out(kFrameOverhead, 0);
  out[0] = frame[0];
  out[1] = static_cast<std::uint8_t>(frame[1] + kNotFoundFlag);
  std::copy(frame + 2, frame + 6, out.begin() + 2);
  out[8] = frame[8];
  out[9] = frame[9];
  AppendCrc16(out.data(), kFrameHeader);
  return out;
}

Bytes BuildExStatRequest(std::uint8_t slot, std::uint32_t device_id) {
  Bytes out(kExStatRequestSize, 0);
  out[0] = slot;
  // The header is the slot, class B, the device id at 2–5 and a length of 1 at 6–7. Bytes 8–9 stay
  // zero, byte 10 is the one data byte, and the CRC covers the first 11 bytes.
  out[1] = static_cast<std::uint8_t>(FrameClass::B);
  PutU32(&out[2], device_id);
  PutU16(&out[6], 1);
  out[10] = kExStatRequestCode;
  AppendCrc16(out.data(), 11);
  return out;
}

std::array<std::uint8_t, kMeterMessageSize> BuildMeterTimeMessage(const LocalDateTime& t) {
  std::array<std::uint8_t, kMeterMessageSize> m{};
  // The message starts with kMeterCommandHeader, and byte 4 is set to the fixed 0x26; bytes 5–6
  // and 13 stay zero.
  std::copy(std::begin(kMeterCommandHeader), std::end(kMeterCommandHeader), m.begin());
  m[4] = 0x26;
  m[7] = Bcd(t.day);
  m[8] = Bcd(t.month);
  // The year is stored as two digits, clamped to 0–59: 2025 gives 0x25, and any year after 2059
  // gives 0x59.
  m[9] = Bcd(std::clamp(t.year - 2000, 0, 59));
  m[10] = Bcd(t.hour);
  m[11] = Bcd(t.minute);
  // The seconds are advanced by 3 and capped at 59: 10 gives 0x13, and 58 gives 0x59.
  m[12] = Bcd(std::min(t.second + 3, 59));
  std::uint8_t x = 0, sum = 0;
  // Bytes 0 to 13 feed an XOR check stored in byte 14 and a sum that wraps at 8 bits stored in
  // byte 15.
  for (int i = 0; i < 14; ++i) {
    x ^= m[i];
    sum = static_cast<std::uint8_t>(sum + m[i]);
  }
  m[14] = x;
  m[15] = sum;
  return m;
}

Bytes BuildMeterTimeSyncFrame(std::uint32_t device_id, const LocalDateTime& t) {
  const auto message = BuildMeterTimeMessage(t);
  Bytes out(kMeterTimeSyncSize, 0);
  out[0] = kNoClientSlot;
  // The frame is sent on no client's slot, with class A, the RS485 port in byte 8 and 2 in byte 9.
  // The message follows the header, and the CRC covers the first 26 bytes.
  out[1] = static_cast<std::uint8_t>(FrameClass::A);
  PutU32(&out[2], device_id);
  PutU16(&out[6], kMeterMessageSize);
  out[8] = static_cast<std::uint8_t>(TARVPort::RS485);
  out[9] = 2;
  std::copy(message.begin(), message.end(), out.begin() + kFrameHeader);
  AppendCrc16(out.data(), 26);
  return out;
}

}  // namespace tarv::protocol
