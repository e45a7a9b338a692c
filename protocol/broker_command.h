// BrokerCommand (8 bytes: "Qor", code, 32-bit parameter), its replies, and the frames
// that the broker builds itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/local_time.h"

namespace tarv::protocol {

inline constexpr std::size_t kCommandSize = 8;

enum class BrokerCommandCode : std::uint8_t {
  ListDevices = 1,
  SetDebugLevel = 2,
  ExStat = 3,
  SetCheckHW = 4,
  GetStats = 5,
  ExportDevices = 6,
  GetCounters = 7,
  ExportConnections = 8,
  RestartServers = 9,
  DisconnectDevice = 10,
  SyncMeterTime = 11,
  GetRegCounts = 12,
  SetDefaultSlot = 13,
  SetLimitExcepts = 14,
  HaltBroker = 15,
  SetPeriodTest = 16,
  GetDeviceSerial = 17,
};
inline constexpr std::uint8_t kLastCommandCode = 17;

// The value of SetCheckHW that reloads the white list and switches the check on.
inline constexpr std::uint32_t kCheckHWOn = 0x01000000;

struct BrokerCommand {
  std::uint8_t code = 0;
  std::uint32_t parameter = 0;
};

Bytes BuildBrokerCommand(BrokerCommandCode code, std::uint32_t parameter = 0);
// A parameter carried in byte 7 (SetDebugLevel, SetCheckHW).
inline std::uint32_t ByteSevenParameter(std::uint8_t value) {
  return static_cast<std::uint32_t>(value) << 24;
}
// Nothing unless the 8 bytes begin with "Qor".
std::optional<BrokerCommand> ParseBrokerCommand(const std::uint8_t* data, std::size_t length);

enum class RestartReason : std::uint8_t {
  None = 0,
  DeviceServerInactive = 1,
  NoDevicesTwice = 2,
  Command = 3,
  TooManyExceptions = 4,
  ClientPortDead = 5,
  NoIdPackets = 6,
  TooManyConnections = 7,
};

// --- DeviceListReply ---------------------------------------------------------------------------
inline constexpr std::size_t kListPartEntries = 127;
inline constexpr std::size_t kFullListPartSize = 1024;
// The parts a list of this many devices is sent in.
inline constexpr std::size_t DeviceListPartCount(std::size_t devices) {
  return (devices + kListPartEntries - 1) / kListPartEntries;
}

struct DeviceListEntry {
  std::uint32_t device_id = 0;
  std::uint32_t factory_serial = 0;
  bool operator==(const DeviceListEntry&) const = default;
};

// The parts of a device list, each a message of its own, in sending order.
std::vector<Bytes> BuildDeviceListParts(const std::vector<DeviceListEntry>& entries);

struct DeviceListPart {
  std::vector<DeviceListEntry> entries;
  bool has_trailer = false;
  std::uint16_t total = 0;  // with trailer: devices in the whole list
  std::uint16_t part = 0;   // with trailer: number of this part
};
// Parses one part of exactly length bytes; length tells whether a trailer is present.
std::optional<DeviceListPart> ParseDeviceListPart(const std::uint8_t* data, std::size_t length);

// --- BrokerStatsReply (32 bytes) ---------------------------------------------------------------
inline constexpr std::size_t kStatsReplySize = 32;
struct BrokerStatsReply {
  std::uint32_t devices = 0;
  std::uint32_t max_devices = 0;
  std::uint16_t max_clients = 0;
  std::uint16_t version = kBrokerVersion;
  std::uint32_t max_devices_time = 0;
  std::uint32_t max_clients_time = 0;
  std::uint32_t clients = 0;
  std::uint32_t start_time = 0;
  bool operator==(const BrokerStatsReply&) const = default;
};
Bytes BuildStatsReply(const BrokerStatsReply& r);
std::optional<BrokerStatsReply> ParseStatsReply(const std::uint8_t* data, std::size_t length);

// --- BrokerCountersReply (32 bytes) ------------------------------------------------------------
inline constexpr std::size_t kCountersReplySize = 32;
struct BrokerCountersReply {
  std::uint32_t client_connections = 0;
  std::uint32_t device_connections = 0;
  std::uint32_t devices = 0;
  std::uint32_t exceptions = 0;
  std::uint32_t last_restart_time = 0;
  std::uint32_t restart_count = 0;  // low 24 bits on the wire
  std::uint8_t restart_reason = 0;
  std::uint32_t limit_excepts = 0;
  bool operator==(const BrokerCountersReply&) const = default;
};
Bytes BuildCountersReply(const BrokerCountersReply& r);
std::optional<BrokerCountersReply> ParseCountersReply(const std::uint8_t* data, std::size_t length);

// --- RegCountsReply (12 bytes) -----------------------------------------------------------------
inline constexpr std::size_t kRegCountsReplySize = 12;
struct RegCountsReply {
  std::uint8_t slot = 0;
  std::uint8_t request_byte5 = 0;
  std::uint16_t since_test = 0;
  std::uint32_t total = 0;
  bool operator==(const RegCountsReply&) const = default;
};
Bytes BuildRegCountsReply(const RegCountsReply& r);
std::optional<RegCountsReply> ParseRegCountsReply(const std::uint8_t* data, std::size_t length);

// --- DeviceSerialReply (12 bytes) --------------------------------------------------------------
inline constexpr std::size_t kDeviceSerialReplySize = 12;
inline constexpr std::uint8_t kSerialFound = 0x11;
inline constexpr std::uint8_t kSerialNotFound = 0x91;
struct DeviceSerialReply {
  bool found = false;
  std::uint32_t device_id = 0;
  std::uint32_t factory_serial = 0;
  bool operator==(const DeviceSerialReply&) const = default;
};
Bytes BuildDeviceSerialReply(const DeviceSerialReply& r);
std::optional<DeviceSerialReply> ParseDeviceSerialReply(const std::uint8_t* data, std::size_t length);

// --- Frames built by the broker ----------------------------------------------------------------

// The answer to a frame for a device without a session: bytes 0, 1 + 0x80, 2-5, 8, 9 of the frame.
Bytes BuildNotFoundFrame(const std::uint8_t* frame);

// A command for every device (ExStat, SyncMeterTime with 0) goes to one device after the other, this
// many ms apart.
inline constexpr int kBetweenDevicesPauseMs = 150;
// After a frame is written to a device, the device is busy until it sends anything back, at most this many
// ms; a frame of another client waits through it.
inline constexpr int kBusyWindowMs = 5000;

inline constexpr std::size_t kExStatRequestSize = 13;
inline constexpr std::uint8_t kExStatRequestCode = 0x02;
Bytes BuildExStatRequest(std::uint8_t slot, std::uint32_t device_id);

inline constexpr std::size_t kMeterTimeSyncSize = 28;
inline constexpr std::size_t kMeterMessageSize = 16;
// The meter protocol's fixed command header.
inline constexpr std::uint8_t kMeterCommandHeader[4] = {'Z', 'U', 'V', 'A'};
std::array<std::uint8_t, kMeterMessageSize> BuildMeterTimeMessage(const LocalDateTime& t);
Bytes BuildMeterTimeSyncFrame(std::uint32_t device_id, const LocalDateTime& t);

}  // namespace tarv::protocol
