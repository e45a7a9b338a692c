/*
 * Reads, tests and writes transit frames in place. Field access goes through the header's getters,
 * and every built or restamped frame gets its CRC appended over all bytes before the last two.
 */
#include "protocol/transit_frame.h"

#include "protocol/crc16.h"

namespace tarv::protocol {

std::optional<std::uint8_t> BaudIndexOf(std::uint32_t baud) {
  // A linear search of the seven rates; its position is the index.
  for (std::uint8_t i = 0; i < kBaudIndexCount; ++i)
    if (kBaudRates[i] == baud) return i;
  return std::nullopt;
}

bool IsClientFrame(const std::uint8_t* block, std::size_t length) {
  // Bytes 1, 6 and 7 are read only after the 10-byte check. The declared length is widened before
  // adding 12, so 0xFFFE + 12 cannot wrap to a small length.
  return length >= kFrameHeader && IsFrameClass(block[1]) &&
         static_cast<std::size_t>(FramePayloadLength(block)) + kFrameOverhead == length;
}

bool IsDeviceFrameStart(const std::uint8_t* block, std::size_t length) {
  // Byte 7 below 8 keeps the declared payload at 0x07FF (2047) at most. Bytes past 12 are not
  // looked at, so a frame still to come completes passes.
  return length >= kFrameOverhead && IsFrameClass(block[1]) && block[9] < kBaudIndexCount &&
         block[7] < 8;
}

void StampClientSlot(std::uint8_t* frame, std::size_t length, std::uint8_t slot) {
  // When byte 0 already holds the slot nothing changes, not even a wrong CRC.
  if (frame[0] == slot || length < 2) return;
  frame[0] = slot;
  AppendCrc16(frame, length - 2);
}

bool HasValidCrc(const std::uint8_t* frame, std::size_t length) {
  // A correct frame's CRC over itself, stored CRC included, leaves the register at 0.
  return length >= 2 && Crc16Modbus(frame, length) == 0;
}

Bytes BuildTransitFrame(const TransitFrame& frame) {
  Bytes out(frame.payload.size() + kFrameOverhead);
  out[0] = frame.slot;
  // The NotFound frame carries 0x80 ORed into the class byte, e.g. B gives 0xC2.
  out[1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(frame.frame_class) | (frame.not_found ? kNotFoundFlag : 0));
  PutU32(&out[2], frame.device_id);
  PutU16(&out[6], static_cast<std::uint16_t>(frame.payload.size()));
  out[8] = frame.port;
  out[9] = frame.baud_index;
  std::copy(frame.payload.begin(), frame.payload.end(), out.begin() + kFrameHeader);
  // Fills the last two bytes from the CRC of the rest, low byte first.
  AppendCrc16(out.data(), out.size() - 2);
  return out;
}

std::optional<TransitFrame> ParseTransitFrame(const std::uint8_t* data, std::size_t length) {
  if (length < kFrameOverhead) return std::nullopt;
  // The flag is cleared before the class test, so 0xC1 and 0xC2 parse as A and B.
  const std::uint8_t cls = data[1] & static_cast<std::uint8_t>(~kNotFoundFlag);
  if (!IsFrameClass(cls) || FramePayloadLength(data) + kFrameOverhead != length) return std::nullopt;
  TransitFrame f;
  f.slot = data[0];
  f.frame_class = static_cast<FrameClass>(cls);
  f.not_found = (data[1] & kNotFoundFlag) != 0;
  f.device_id = FrameDeviceId(data);
  f.port = data[8];
  f.baud_index = data[9];
  // The payload stops before the two CRC bytes, which are never checked here.
  f.payload.assign(data + kFrameHeader, data + length - 2);
  return f;
}

}  // namespace tarv::protocol
