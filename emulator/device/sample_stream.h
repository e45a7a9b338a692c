// What a TARV-5 sends its broker, drawn at random, for the tests and fuzz targets of the device stream:
// answers of any length and payload (zeros, spaces, text, the device's own packets inside), answers with a
// bad CRC, answers with a keep-alive written between two of their pieces, identification packets of 8 or 12
// bytes (a session may change from one to the other), ping answers, stray bytes and CR LF after answers,
// false frame starts and unfinished answers, for any DeviceId.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
  Bytes bytes;
  std::vector<Bytes> frames;  // the valid answers, in order
  std::vector<Bytes> ids;     // the identification packets, in order
  std::string layout;         // the items with their sizes: P ping, I identification, S stray, X false start,
                              // F answer, W answer with a bad CRC, K answer with a keep-alive inside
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

}  // namespace tarv::emu
