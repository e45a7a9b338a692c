// TransitFrame: the packet relayed between client programs and devices.
//   0 ClientSlot, 1 FrameClass, 2-5 DeviceId, 6-7 payload length n, 8 TARVPort, 9 BaudIndex,
//   10.. payload, then Crc16Modbus of bytes 0 .. 9+n, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/bytes.h"

namespace tarv::protocol {

inline constexpr std::size_t kFrameOverhead = 12;
inline constexpr std::size_t kFrameHeader = 10;
// A read from a client is at most this long, so a client frame carries at most 2036 bytes.
inline constexpr std::size_t kMaxReadBlock = 2048;
inline constexpr std::size_t kMaxClientPayload = kMaxReadBlock - kFrameOverhead;
// A device frame start declares at most this payload (byte 7 below 8).
inline constexpr std::size_t kMaxDevicePayload = 2047;
inline constexpr std::size_t kMaxDeviceFrame = kMaxDevicePayload + kFrameOverhead;

enum class FrameClass : std::uint8_t { A = 0x41, B = 0x42 };
inline constexpr std::uint8_t kNotFoundFlag = 0x80;
inline constexpr std::uint8_t kNoClientSlot = 0xFF;
inline constexpr int kSlotCount = 254;

enum class TARVPort : std::uint8_t { RS485 = 0, RS232 = 1, ETHERNET = 2, CONSOLE = 3 };

// Index 0..6 into 2400..115200 baud; 7 and above are not rates.
inline constexpr std::uint32_t kBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::uint8_t kBaudIndexCount = 7;
std::optional<std::uint8_t> BaudIndexOf(std::uint32_t baud);

inline bool IsFrameClass(std::uint8_t b) { return b == 0x41 || b == 0x42; }

// Field access on a frame held in a buffer of at least 10 bytes.
inline std::uint8_t FrameSlot(const std::uint8_t* f) { return f[0]; }
inline std::uint8_t FrameClassByte(const std::uint8_t* f) { return f[1]; }
inline std::uint32_t FrameDeviceId(const std::uint8_t* f) { return GetU32(f + 2); }
inline std::uint16_t FramePayloadLength(const std::uint8_t* f) { return GetU16(f + 6); }
inline std::uint8_t FramePort(const std::uint8_t* f) { return f[8]; }
inline std::uint8_t FrameBaudIndex(const std::uint8_t* f) { return f[9]; }

// At least 10 bytes, class "A" or "B", and declared length equal to length - 12.
bool IsClientFrame(const std::uint8_t* block, std::size_t length);

// At least 12 bytes, class "A" or "B", BaudIndex below 7 and payload length below 2048.
bool IsDeviceFrameStart(const std::uint8_t* block, std::size_t length);

// Writes slot into byte 0 and renews the CRC, unless byte 0 already holds slot.
void StampClientSlot(std::uint8_t* frame, std::size_t length, std::uint8_t slot);

// True when the CRC over the whole frame, its own CRC included, is 0.
bool HasValidCrc(const std::uint8_t* frame, std::size_t length);

struct TransitFrame {
  std::uint8_t slot = 0x01;
  FrameClass frame_class = FrameClass::A;
  std::uint32_t device_id = 0;
  std::uint8_t port = 0;
  std::uint8_t baud_index = 0;
  Bytes payload;
  bool not_found = false;  // a NotFoundFrame: the class byte carries 0x80
};

// Builds a frame with a correct CRC; the payload must not exceed 65535 bytes.
Bytes BuildTransitFrame(const TransitFrame& frame);

// Parses one whole frame of exactly length bytes (class A, B or a NotFoundFrame);
// nothing when the declared length does not match. The CRC is not checked here.
std::optional<TransitFrame> ParseTransitFrame(const std::uint8_t* data, std::size_t length);

}  // namespace tarv::protocol
