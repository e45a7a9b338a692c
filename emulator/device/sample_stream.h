// What a TARV-5 sends its broker, drawn at random, for the tests and fuzz targets of the device stream:
// answers of any length and payload (zeros, spaces, text, the device's own packets inside), answers with a
// bad CRC, answers with a keep-alive written between two of their pieces, identification packets (a device
// with a serial sends 12 bytes or 8, one without 8), ping answers, stray bytes and CR LF after answers, a
// stray byte before an answer, false frame starts and broken-off answers followed by whole ones, for any
// DeviceId; and the reads in which a link brings it, with the time each comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/bytes.h"

namespace tarv::emu {

using protocol::Bytes;

// A number below n (n > 0): the source of every choice.
using Chooser = std::function<std::size_t(std::size_t n)>;

struct SampleStream {
  std::uint32_t device_id = 0;
  std::optional<std::uint32_t> serial;  // the FactorySerial its 12-byte identifications carry
  Bytes bytes;
  std::vector<std::size_t> writes;  // where each of the device's writes ends
  std::vector<Bytes> frames;  // the valid answers, in order
  std::vector<Bytes> ids;     // the identification packets, in order
  std::string layout;         // the items with their sizes: P ping, I identification, S stray, X false start,
                              // F answer, W answer with a bad CRC, K answer with a keep-alive inside,
                              // Y a stray byte and an answer
};

// One read: where it ends in the stream and when it comes, in ms.
struct SampleRead {
  std::size_t end = 0;
  std::int64_t at = 0;
};

// DeviceIds whose bytes are what a stream also holds: 0, 0xFFFFFFFF, printable ones, "T" or "F" as the
// third byte, "Qor" and a zero, class bytes, "LSE" (a frame for slot 70 then begins "FALSE"), "TRUE".
const std::vector<std::uint32_t>& AwkwardDeviceIds();

// Twelve bytes that pass the frame start test and declare a payload of n bytes.
Bytes FalseFrameStart(std::uint16_t n, std::uint32_t device_id, std::uint8_t slot);

// Up to max_items items; the DeviceId is one of AwkwardDeviceIds() or any other.
SampleStream MakeSampleStream(const Chooser& below, std::size_t max_items = 40);

// Where TCP cuts size bytes: anywhere, single bytes among the pieces.
std::vector<std::size_t> SampleCuts(const Chooser& below, std::size_t size);

// The reads of a stream as a link brings them: all in one, the device's writes, cut anywhere, or a modem's
// 536- or 1460-byte segments of each write; 50 to 900 ms apart, now and then a pause of 1.2 to 2.5 s.
std::vector<SampleRead> SampleReads(const Chooser& below, const SampleStream& s);

}  // namespace tarv::emu
