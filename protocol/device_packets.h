// Packets of the device port and the two feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/local_time.h"

namespace tarv::protocol {

// DeviceIdPacket: "Qor", IdState, DeviceId, and in the 12-byte form FactorySerial.
struct DeviceIdPacket {
  std::uint8_t id_state = 0;
  std::uint32_t device_id = 0;
  std::uint32_t factory_serial = 0;
  bool has_serial = true;
};
// IdState 16 and above is a contact report only.
inline constexpr std::uint8_t kContactReportState = 16;

Bytes BuildDeviceIdPacket(const DeviceIdPacket& p);
// A block of exactly 8 or 12 bytes beginning with "Qor".
std::optional<DeviceIdPacket> ParseDeviceIdPacket(const std::uint8_t* data, std::size_t length);

// The 12-byte contact-feed record: the packet with a FactorySerial field (0 when absent).
Bytes BuildContactRecord(const DeviceIdPacket& p);

inline constexpr std::size_t kTimeReplySize = 9;
Bytes BuildTimeReply(const LocalDateTime& t);
// "Qor" and six zero bytes; the broker closes the connection after it.
Bytes BuildRefusal();
bool IsRefusal(const std::uint8_t* data, std::size_t length);
std::optional<LocalDateTime> ParseTimeReply(const std::uint8_t* data, std::size_t length);

enum class DeviceEventCode : std::uint8_t { Registered = 0, Removed = 1, Reregistered = 2 };
inline constexpr std::size_t kDeviceEventSize = 12;
struct DeviceEvent {
  DeviceEventCode code = DeviceEventCode::Registered;
  std::uint32_t device_id = 0;
  std::uint32_t factory_serial = 0;
};
Bytes BuildDeviceEvent(const DeviceEvent& e);
std::optional<DeviceEvent> ParseDeviceEvent(const std::uint8_t* data, std::size_t length);

// The broker's ping of a silent device and its answers.
inline constexpr std::string_view kDevicePing = "modem_con";
// A 4-byte block starting with "T" or a 5-byte one starting with "F".
bool IsDevicePingAnswer(const std::uint8_t* data, std::size_t length);

// The broker's ping of an idle client.
inline constexpr std::uint8_t kClientPing = 'p';

}  // namespace tarv::protocol
